// The page's one way of writing byte counts, errors and progress percentages.

const UNITS = ['KB', 'MB', 'GB', 'TB'] as const;

export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  // Math.round rounds halves up, as the figures must.
  const text = value < 10 ? (Math.round(value * 10) / 10).toFixed(1) : String(Math.round(value));
  return `${text} ${UNITS[unit]}`;
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null && String(value) !== '';
}

export function formatError(error: unknown): string {
  if (error === null || error === undefined) return 'unknown';
  if (typeof error === 'string') return error;
  if (typeof error === 'object') {
    const e = error as Record<string, unknown>;
    const parts: string[] = [];
    if (present(e.kind)) parts.push(`[${String(e.kind)}]`);
    if (present(e.message)) parts.push(String(e.message));
    if (present(e.reason)) parts.push(String(e.reason));
    if (present(e.path)) parts.push(`path: ${String(e.path)}`);
    if (present(e.file)) parts.push(`file: ${String(e.file)}`);
    if (parts.length > 0) return parts.join(' · ');
    try {
      const json = JSON.stringify(error);
      if (json !== undefined) return json;
    } catch {
      // a cycle or a BigInt: fall back to the default text below
    }
    return String(error);
  }
  return String(error);
}

/** Done over total as a whole percentage, halves up, at most 100, and 0 while the total is 0. */
export function percentOf(done: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.min(100, Math.round((done * 100) / total));
}

// Small helpers the components share: keyboard activation and the free-space test.
import type { DiskSpace } from './types';

/** Makes a clickable non-button element answer Enter and the space bar like a button. */
export function activateOnKey(event: KeyboardEvent): void {
  if (event.key !== 'Enter' && event.key !== ' ') return;
  event.preventDefault();
  (event.currentTarget as HTMLElement | null)?.click();
}

/** True only when the free space is known and the total does not fit in it. */
export function overBudget(total: number, space: DiskSpace | null | undefined): boolean {
  return space != null && total > space.free_bytes;
}

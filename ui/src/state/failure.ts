// How a failure reaches the person, in one place. Every failure goes to the console under the
// name of what failed; where the place asks for it, the message box says it too; the failure's
// text comes back for a place that shows it itself (the ROM picker's grid, the copy dialog's feed).
import { formatError } from './format';

export interface FailurePlace {
  /** What failed, as the console line names it: "<what> failed:". */
  what: string;
  /** The message box's first line, "<title> failed:", then the failure's text; none: no box. */
  alert?: string;
  /** Written after the failure's text in the message box. */
  hint?: string;
}

/** Reports `err` as `place` says and gives the failure's text. */
export function reportFailure(err: unknown, place: FailurePlace): string {
  console.error(`${place.what} failed:`, err);
  const text = formatError(err);
  if (place.alert !== undefined) alert(`${place.alert} failed:\n${text}${place.hint ?? ''}`);
  return text;
}

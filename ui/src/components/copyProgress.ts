// What the copy dialog keeps of a job: counters, the waiting notice, the outcome and a short log.
import { percentOf } from '../state/format';
import type { CopyProgress } from '../state/types';

/** Lines kept before a new event line is appended (the log then holds at most one more). */
export const LOG_KEEP = 50;

export interface CopyView {
  totalBytes: number;
  bytesDone: number;
  copied: number;
  skipped: number;
  errors: number;
  currentPath: string;
  waitingSeconds: number | null;
  outcome: Extract<CopyProgress, { kind: 'finished' }> | null;
  /** The core refused the start: no job of this dialog runs, and none will. */
  refused: boolean;
  /** Events of the job were lost on their way to the page: the counts may fall short. */
  interrupted: boolean;
  log: string[];
}

export function freshCopyView(): CopyView {
  return {
    totalBytes: 0,
    bytesDone: 0,
    copied: 0,
    skipped: 0,
    errors: 0,
    currentPath: '',
    waitingSeconds: null,
    outcome: null,
    refused: false,
    interrupted: false,
    log: [],
  };
}

// A kind this page does not know (a newer core's) is passed over at run time. Every kind that
// types.ts names has its case in the switches below: one without a case leaves `ev` a kind
// here, which is not `never`, and the page no longer compiles.
const passedOver = <T>(_ev: never, result: T): T => result;

// One event's change of the counters, the path and the outcome, made on `next` in place; true
// when the event adds a log line.
function step(next: CopyView, ev: CopyProgress): boolean {
  switch (ev.kind) {
    case 'started':
      next.totalBytes = ev.total_bytes;
      return false;
    case 'file':
      next.waitingSeconds = null;
      next.copied += 1;
      // Workers read the shared counter after their own addition but send in any order, so a
      // later event can carry a smaller count; the count itself only grows.
      next.bytesDone = Math.max(next.bytesDone, ev.bytes_done);
      next.currentPath = ev.path;
      return true;
    case 'skipped':
      next.waitingSeconds = null;
      next.skipped += 1;
      return true;
    case 'error':
      next.waitingSeconds = null;
      next.errors += 1;
      return true;
    case 'device_wait':
      next.waitingSeconds = ev.waited_s;
      next.currentPath = ev.path;
      return false;
    case 'finished':
      next.waitingSeconds = null;
      next.outcome = ev;
      return false;
    default:
      return passedOver(ev, false);
  }
}

function logLine(ev: CopyProgress): string {
  switch (ev.kind) {
    case 'file':
      return `COPY ${ev.path}`;
    case 'skipped':
      return `SKIP ${ev.path}`;
    case 'error':
      return `ERR  ${ev.path} :: ${ev.error}`;
    case 'started':
    case 'device_wait':
    case 'finished':
      return ''; // no line: `step` adds none for these
    default:
      return passedOver(ev, '');
  }
}

/**
 * The events in order, as if each were applied on its own: each line appended keeps the last
 * LOG_KEEP lines before it, so the log ends as the last LOG_KEEP + 1 lines of all of them. Only
 * the lines kept are written out, so a frame of thousands of events makes 51 texts.
 */
export function applyCopyEvents(view: CopyView, events: readonly CopyProgress[]): CopyView {
  const next = { ...view };
  const keep = LOG_KEEP + 1;
  // The last `keep` events with a line, in a ring: `lined` of them in all, the oldest at lined % keep.
  const ring: CopyProgress[] = [];
  let lined = 0;
  for (const ev of events) {
    if (!step(next, ev)) continue;
    ring[lined % keep] = ev;
    lined++;
  }
  if (lined === 0) return next;
  const count = Math.min(lined, keep);
  const fresh: string[] = [];
  for (let i = lined - count; i < lined; i++) fresh.push(logLine(ring[i % keep]));
  // Once events were lost, the line that says so stays last, whatever comes after it.
  const earlier = view.interrupted ? view.log.slice(0, -1) : view.log;
  next.log = count === keep ? fresh : [...earlier.slice(-(keep - count)), ...fresh];
  if (view.interrupted) next.log.push(INTERRUPTED_LINE);
  return next;
}

export function applyCopyEvent(view: CopyView, ev: CopyProgress): CopyView {
  return applyCopyEvents(view, [ev]);
}

/** A refused start counts as one error, and its line keeps every earlier line. */
export function refusedStart(view: CopyView, text: string): CopyView {
  return { ...view, errors: view.errors + 1, waitingSeconds: null, refused: true, log: [...view.log, text] };
}

/** The line that says why the counts may fall short, and where the whole record is. */
export const INTERRUPTED_LINE =
  'The progress display was interrupted: some of this copy\'s events did not reach the page. The copy log in the destination folder holds the whole story.';

/** The notice beside the counters once events were lost, in view however long the log grows. */
export const INTERRUPTED_NOTICE =
  '⚠ Progress interrupted — some of this copy\'s events did not reach the page, so the counts here may fall short; the copy log in the destination folder lists every file.';

/**
 * Events were lost: Close is offered, and the line is appended keeping every earlier line; it
 * stays the last line (see applyCopyEvents).
 */
export function interruptedView(view: CopyView): CopyView {
  if (view.interrupted) return view;
  return { ...view, interrupted: true, waitingSeconds: null, log: [...view.log, INTERRUPTED_LINE] };
}

export function copyPercent(view: CopyView): number {
  return percentOf(view.bytesDone, view.totalBytes);
}

/** "Copying..." only while a job of this dialog may still run. */
export function copyTitle(view: CopyView): string {
  if (view.outcome) return view.outcome.cancelled ? 'Cancelled' : 'Done';
  if (view.refused) return 'Not started';
  if (view.interrupted) return 'Progress interrupted';
  if (view.waitingSeconds !== null) return 'Waiting for device…';
  return 'Copying...';
}

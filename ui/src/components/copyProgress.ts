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
    log: [],
  };
}

function withLine(view: CopyView, line: string): string[] {
  return [...view.log.slice(-LOG_KEEP), line];
}

export function applyCopyEvent(view: CopyView, ev: CopyProgress): CopyView {
  switch (ev.kind) {
    case 'started':
      return { ...view, totalBytes: ev.total_bytes };
    case 'file':
      return {
        ...view,
        waitingSeconds: null,
        copied: view.copied + 1,
        // Workers read the shared counter after their own addition but send in any order, so a
        // later event can carry a smaller count; the count itself only grows.
        bytesDone: Math.max(view.bytesDone, ev.bytes_done),
        currentPath: ev.path,
        log: withLine(view, `COPY ${ev.path}`),
      };
    case 'skipped':
      return { ...view, waitingSeconds: null, skipped: view.skipped + 1, log: withLine(view, `SKIP ${ev.path}`) };
    case 'error':
      return {
        ...view,
        waitingSeconds: null,
        errors: view.errors + 1,
        log: withLine(view, `ERR  ${ev.path} :: ${ev.error}`),
      };
    case 'device_wait':
      return { ...view, waitingSeconds: ev.waited_s, currentPath: ev.path };
    case 'finished':
      return { ...view, waitingSeconds: null, outcome: ev };
    default:
      return view;
  }
}

/** A refused start counts as one error, and its line keeps every earlier line. */
export function refusedStart(view: CopyView, text: string): CopyView {
  return { ...view, errors: view.errors + 1, waitingSeconds: null, refused: true, log: [...view.log, text] };
}

export function copyPercent(view: CopyView): number {
  return percentOf(view.bytesDone, view.totalBytes);
}

/** "Copying..." only while a job of this dialog may still run. */
export function copyTitle(view: CopyView): string {
  if (view.outcome) return view.outcome.cancelled ? 'Cancelled' : 'Done';
  if (view.refused) return 'Not started';
  if (view.waitingSeconds !== null) return 'Waiting for device…';
  return 'Copying...';
}

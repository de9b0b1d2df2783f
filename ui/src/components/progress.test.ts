import { describe, expect, it } from 'vitest';
import { applyCopyEvent, applyCopyEvents, copyPercent, copyTitle, freshCopyView, refusedStart, type CopyView } from './copyProgress';
import { applyScanEvent, freshScanView, scanPercent } from './scanProgress';
import type { CopyProgress } from '../state/types';

const finished = (cancelled: boolean): CopyProgress => ({
  kind: 'finished',
  copied_files: 0,
  copied_bytes: 0,
  skipped_files: 0,
  error_count: 0,
  duration_ms: 1,
  cancelled,
  log_path: '/d/Quorvel-1.log',
});
const run = (events: CopyProgress[], from: CopyView = freshCopyView()) => events.reduce(applyCopyEvent, from);

describe('copy progress', () => {
  it('starts empty, titled Copying...', () => {
    const v = freshCopyView();
    expect(copyTitle(v)).toBe('Copying...');
    expect(copyPercent(v)).toBe(0);
    expect(v).toMatchObject({ copied: 0, skipped: 0, errors: 0, bytesDone: 0, totalBytes: 0, currentPath: '', log: [] });
  });

  it('counts and logs each kind of event', () => {
    const v = run([
      { kind: 'started', total_files: 3, total_bytes: 200 },
      { kind: 'file', path: '/d/a', bytes_done: 50, bytes_total: 0 },
      { kind: 'skipped', path: '/d/b', reason: 'same_size' },
      { kind: 'error', path: '/d/c', error: 'denied' },
      // A kind this page does not know (a newer core's) is passed over.
      { kind: 'folder', path: '/d/x' } as unknown as CopyProgress,
    ]);
    expect(v).toMatchObject({ totalBytes: 200, bytesDone: 50, copied: 1, skipped: 1, errors: 1, currentPath: '/d/a' });
    expect(v.log).toEqual(['COPY /d/a', 'SKIP /d/b', 'ERR  /d/c :: denied']);
    expect(copyPercent(v)).toBe(25);
  });

  it('keeps the largest byte count when workers send their events out of order', () => {
    const v = run([
      { kind: 'started', total_files: 2, total_bytes: 200 },
      { kind: 'file', path: '/d/b', bytes_done: 200, bytes_total: 0 },
      { kind: 'file', path: '/d/a', bytes_done: 120, bytes_total: 0 },
    ]);
    expect(v).toMatchObject({ bytesDone: 200, copied: 2, currentPath: '/d/a' });
    expect(copyPercent(v)).toBe(100);
  });

  it('caps the percentage at 100 and keeps 0 for a zero total', () => {
    expect(copyPercent(run([{ kind: 'started', total_files: 1, total_bytes: 100 }, { kind: 'file', path: 'g', bytes_done: 150, bytes_total: 0 }]))).toBe(100);
    expect(copyPercent(run([{ kind: 'started', total_files: 0, total_bytes: 0 }, { kind: 'file', path: 'g', bytes_done: 150, bytes_total: 0 }]))).toBe(0);
  });

  it('device waits switch the title and the next file event ends them', () => {
    let v = run([{ kind: 'device_wait', path: '/d/slow', waited_s: 0 }]);
    expect(copyTitle(v)).toBe('Waiting for device…');
    expect(v).toMatchObject({ waitingSeconds: 0, currentPath: '/d/slow', log: [] });
    v = run([{ kind: 'file', path: '/d/other', bytes_done: 1, bytes_total: 0 }], v);
    expect(copyTitle(v)).toBe('Copying...');
    v = run([{ kind: 'device_wait', path: '/d/slow', waited_s: 2 }, finished(false)], v);
    expect(v.waitingSeconds).toBeNull();
    expect(copyTitle(v)).toBe('Done');
  });

  it('a cancelled finish reads Cancelled', () => {
    expect(copyTitle(run([finished(true)]))).toBe('Cancelled');
  });

  it('a refused start is never titled Copying..., whatever came before it', () => {
    expect(copyTitle(refusedStart(freshCopyView(), '[invalid_destination] · Permission denied'))).toBe('Not started');
    const waited = run([{ kind: 'device_wait', path: '/d/slow', waited_s: 4 }]);
    const v = refusedStart(waited, '[job_already_running]');
    expect(copyTitle(v)).toBe('Not started');
    expect(v.waitingSeconds).toBeNull();
  });

  it('after 60 file events the log holds events 10 to 60', () => {
    const events: CopyProgress[] = Array.from({ length: 60 }, (_, i) => ({ kind: 'file', path: `f${i + 1}`, bytes_done: i, bytes_total: 0 }));
    const v = run(events);
    expect(v.log).toHaveLength(51);
    expect(v.log[0]).toBe('COPY f10');
    expect(v.log[50]).toBe('COPY f60');
  });

  it('a refused start is one error and keeps earlier lines', () => {
    const lines: CopyProgress[] = Array.from({ length: 51 }, (_, i) => ({ kind: 'skipped', path: `s${i}`, reason: 'same_size' }));
    const v = refusedStart(run(lines), '[other] · no scan in state');
    expect(v.errors).toBe(1);
    expect(v.log).toHaveLength(52);
    expect(v.log.at(-1)).toBe('[other] · no scan in state');
  });

  it('events applied together end where applying them one by one does, log included', () => {
    const line = (i: number): CopyProgress =>
      i % 3 === 0 ? { kind: 'file', path: `f${i}`, bytes_done: 100 - i, bytes_total: 0 } : { kind: 'skipped', path: `s${i}`, reason: 'same_size' };
    // From a log of 52 lines (a refused start's), by batches of 0, 1, 2, 50, 51, 52 and 120 lines.
    const start = refusedStart(run(Array.from({ length: 51 }, (_, i) => line(i))), 'refused');
    for (const n of [0, 1, 2, 50, 51, 52, 120]) {
      const events: CopyProgress[] = [{ kind: 'device_wait', path: '/d/x', waited_s: 4 }, ...Array.from({ length: n }, (_, i) => line(i))];
      expect(applyCopyEvents(start, events)).toEqual(run(events, start));
    }
  });
});

describe('scan progress', () => {
  it('three wheels go 0, 33, 67, 100 %, with names', () => {
    let v = applyScanEvent(freshScanView(), { kind: 'started', total_wheels: 3 });
    expect([v.current, v.total, scanPercent(v), v.currentName]).toEqual([0, 3, 0, '']);
    const seen: [number, number, string][] = [];
    ['A', 'B', 'C'].forEach((name, index) => {
      v = applyScanEvent(v, { kind: 'wheel', index, total: 3, name });
      seen.push([v.current, scanPercent(v), v.currentName]);
    });
    expect(seen).toEqual([
      [1, 33, 'A'],
      [2, 67, 'B'],
      [3, 100, 'C'],
    ]);
    expect(applyScanEvent(v, { kind: 'done' })).toBe(v);
  });
});

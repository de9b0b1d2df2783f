import { describe, expect, it } from 'vitest';
import { CopyFeed } from './copyFeed';
import { applyCopyEvent, copyPercent, copyTitle, freshCopyView, INTERRUPTED_LINE, interruptedView, LOG_KEEP, type CopyView } from './copyProgress';
import type { CopyProgress } from '../state/types';

/** A feed whose frames the test runs by hand. */
function feedWithFrames() {
  const frames: (() => void)[] = [];
  const drawn: CopyView[] = [];
  const feed = new CopyFeed(
    (v) => drawn.push(v),
    (draw) => frames.push(draw),
  );
  const frame = () => frames.splice(0).forEach((f) => f());
  return { feed, drawn, frames, frame };
}

/** A re-run of `n` files: most skipped, some copied, a few errors and a device wait, then the end. */
function job(n: number): CopyProgress[] {
  const events: CopyProgress[] = [{ kind: 'started', total_files: n, total_bytes: n * 100 }];
  let done = 0;
  for (let i = 0; i < n; i++) {
    const path = `/dst/ROMs/MAME/game ${i}.zip`;
    if (i % 7 === 0) {
      done += 100;
      // Workers send out of order: now and then a smaller count arrives after a larger one.
      events.push({ kind: 'file', path, bytes_done: i % 21 === 0 ? done - 50 : done, bytes_total: n * 100 });
    } else if (i % 997 === 0) events.push({ kind: 'error', path, error: 'Permission denied (os error 13)' });
    else events.push({ kind: 'skipped', path, reason: 'same_size' });
    if (i === Math.floor(n / 2)) events.push({ kind: 'device_wait', path, waited_s: 2 });
  }
  events.push({
    kind: 'finished',
    copied_files: Math.ceil(n / 7),
    copied_bytes: done,
    skipped_files: n - Math.ceil(n / 7),
    error_count: 0,
    duration_ms: 80,
    cancelled: false,
    log_path: '/dst/Quorvel-1.log',
  });
  return events;
}

/** The dialog's state as it was when every event was drawn on its own. */
const oneByOne = (events: CopyProgress[]) => events.reduce(applyCopyEvent, freshCopyView());

describe('copy feed', () => {
  it('draws 20,000 events of one frame once, ending where drawing each event would', () => {
    const { feed, drawn, frames, frame } = feedWithFrames();
    feed.accepted();
    frame();
    drawn.length = 0;
    const events = job(20_000);
    for (const ev of events) feed.event(ev);
    expect(frames).toHaveLength(1);
    frame();
    expect(drawn).toHaveLength(1);
    const expected = oneByOne(events);
    const end = drawn[0];
    expect(end).toEqual(expected);
    expect(end).toMatchObject({ copied: 2858, skipped: 17124, errors: 18, currentPath: '/dst/ROMs/MAME/game 19999.zip' });
    expect(copyPercent(end)).toBe(copyPercent(expected));
    expect(end.log).toHaveLength(LOG_KEEP + 1);
    expect(end.log.at(-1)).toBe('COPY /dst/ROMs/MAME/game 19999.zip');
    expect(end.outcome?.kind).toBe('finished');
  });

  it('ends in the same state whichever way the events fall into frames', () => {
    const events = job(3000);
    const expected = oneByOne(events);
    for (const perFrame of [1, 2, 63, 64, 1000, 2999]) {
      const { feed, drawn, frame } = feedWithFrames();
      feed.accepted();
      events.forEach((ev, i) => {
        feed.event(ev);
        if ((i + 1) % perFrame === 0) frame();
      });
      frame();
      expect(drawn.at(-1), `${perFrame} per frame`).toEqual(expected);
      expect(drawn.length).toBeLessThanOrEqual(Math.ceil(events.length / perFrame) + 1);
    }
  });

  it('shows what came before the start was answered once it is accepted, from its "started" on', () => {
    const { feed, drawn, frames, frame } = feedWithFrames();
    const earlier = job(3).slice(-2); // the tail of another client's job, its end included
    const ours = job(5);
    for (const ev of [...earlier, ...ours.slice(0, 3)]) feed.event(ev);
    expect(frames).toHaveLength(0);
    feed.accepted();
    for (const ev of ours.slice(3)) feed.event(ev);
    frame();
    expect(drawn).toEqual([oneByOne(ours)]);
  });

  it('after a refused start takes no event of any job', () => {
    const { feed, drawn, frame } = feedWithFrames();
    const other = job(40);
    for (const ev of other.slice(0, 10)) feed.event(ev);
    feed.refused('[job_already_running]');
    for (const ev of other.slice(10)) feed.event(ev);
    frame();
    const refusedView = { ...freshCopyView(), errors: 1, refused: true, log: ['[job_already_running]'] };
    expect(drawn.at(-1)).toEqual(refusedView);
    expect(feed.view).toEqual(refusedView);
  });

  it('lost events: Close and the line at once, what still comes counted, the end shown; nothing after the end', () => {
    const ours = job(300);
    const { feed, drawn, frame } = feedWithFrames();
    feed.accepted();
    for (const ev of ours.slice(0, 100)) feed.event(ev);
    feed.interrupted(); // events 100 to 199 never came
    frame();
    const cut = drawn.at(-1)!;
    expect(copyTitle(cut)).toBe('Progress interrupted');
    expect(cut.interrupted).toBe(true);
    expect(cut.log.at(-1)).toBe(INTERRUPTED_LINE);
    expect(cut.log.slice(0, -1)).toEqual(oneByOne(ours.slice(0, 100)).log);
    for (const ev of ours.slice(200)) feed.event(ev);
    feed.interrupted(); // once is enough
    frame();
    const end = drawn.at(-1)!;
    expect(copyTitle(end)).toBe('Done');
    // The line stays last; before it, the last lines of what came.
    expect(end.log).toEqual([...oneByOne(ours.slice(200)).log, INTERRUPTED_LINE]);
    expect(end.skipped).toBe(oneByOne(ours).skipped - oneByOne(ours.slice(100, 200)).skipped);
    feed.interrupted();
    frame();
    expect(feed.view).toEqual(end);
  });

  it('events lost before the start was answered count for our job only when none of its own came since', () => {
    for (const seenStartedAfter of [false, true]) {
      const { feed, drawn, frame } = feedWithFrames();
      const ours = job(5);
      feed.interrupted();
      if (seenStartedAfter) feed.event(ours[0]);
      feed.accepted();
      frame();
      const expected = seenStartedAfter ? oneByOne(ours.slice(0, 1)) : interruptedView(freshCopyView());
      expect(drawn.at(-1), String(seenStartedAfter)).toEqual(expected);
    }
  });

  it('takes nothing after its own job ended', () => {
    const { feed, drawn, frame } = feedWithFrames();
    feed.accepted();
    const ours = job(4);
    for (const ev of ours) feed.event(ev);
    for (const ev of job(9)) feed.event(ev); // a later job started from elsewhere
    frame();
    expect(drawn.at(-1)).toEqual(oneByOne(ours));
  });
});

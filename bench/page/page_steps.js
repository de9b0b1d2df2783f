// Runs inside the page (the window's web view or Chromium), added before the page's own script:
// does what a person does with a large installation and times each step in the page itself,
// from the input (a click, a keystroke, a scroll) to the end of the next frame drawn after it
// (an animation frame, then a task queued from it, which runs once that frame is rendered).
// The steps drive the page through its elements, the same way in both hosts.
(() => {
  // The first frame that shows the main screen, as wall-clock milliseconds (performance.timeOrigin
  // + now), so that the caller can measure from the start of the process.
  const watchFirstDraw = () => {
    const look = () => {
      if (document.querySelector('main footer')) {
        const c = new MessageChannel();
        c.port1.onmessage = () => (window.__quorvelDrawnAt = performance.timeOrigin + performance.now());
        c.port2.postMessage(null);
      } else requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  };
  watchFirstDraw();
})();

async function quorvelPageBench(args) {
  const { source, dest, bulk, allProfile, bulkProfile, copies = true } = args;
  const now = () => performance.now();
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const afterPaint = () =>
    new Promise((r) =>
      requestAnimationFrame(() => {
        const c = new MessageChannel();
        c.port1.onmessage = () => r(now());
        c.port2.postMessage(null);
      }),
    );
  const $ = (sel) => document.querySelector(sel);
  const $$ = (sel) => [...document.querySelectorAll(sel)];
  const must = (sel) => {
    const el = $(sel);
    if (!el) throw new Error(`no element ${sel}`);
    return el;
  };
  const button = (text) => {
    const b = $$('button').find((x) => x.textContent.trim() === text);
    if (!b) throw new Error(`no button "${text}"`);
    return b;
  };
  // The input's time, then the end of the next frame; `scripts` gathers how much of it the
  // page's own script took (the handlers and the updates they scheduled for the same task).
  const scripts = [];
  const timed = async (act) => {
    const t0 = now();
    act();
    queueMicrotask(() => scripts.push(now() - t0));
    return (await afterPaint()) - t0;
  };
  const scriptStats = (from) => stats(scripts.slice(from));
  // From the input to the end of the first frame in which `cond` holds.
  const timedUntil = async (act, cond, limitMs = 120000) => {
    const t0 = now();
    act();
    for (;;) {
      await frame();
      if (cond()) return (await afterPaint()) - t0;
      if (now() - t0 > limitMs) throw new Error(`timed out after ${limitMs} ms waiting for ${cond}`);
    }
  };
  // The longest time between two animation frames while `work` runs.
  const worstFrame = async (work) => {
    let on = true;
    let last = null;
    let worst = 0;
    let frames = 0;
    const long = [];
    const loop = () => {
      if (!on) return;
      const t = now();
      if (last !== null) {
        worst = Math.max(worst, t - last);
        if (t - last > 33) long.push(`${frames}:${Math.round(t - last)}`);
        frames++;
      }
      last = t;
      requestAnimationFrame(loop);
    };
    requestAnimationFrame(loop);
    const value = await work();
    on = false;
    return { worst, frames, long, value };
  };
  const type = (input, text) => {
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const enter = (input) => input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const stats = (xs) => ({ median: median(xs), worst: Math.max(...xs), n: xs.length, all: xs.map((x) => Math.round(x)) });
  const rowBox = (i) => {
    const row = $$('.list .row')[i];
    if (!row) throw new Error(`no wheel row ${i}`);
    return row.querySelector('input[type=checkbox]');
  };
  const loadProfile = async (name) => {
    const select = must('select[aria-label="Profile"]');
    for (let i = 0; i < 200 && ![...select.options].some((o) => o.value === name); i++) await sleep(20);
    select.value = name;
    select.dispatchEvent(new Event('change', { bubbles: true }));
    await frame();
    button('Load').click();
    await sleep(600);
    await afterPaint();
  };
  // A profiler may follow the steps one phase at a time.
  const phase = async (name) => {
    if (typeof window.__quorvelBenchPhase === 'function') await window.__quorvelBenchPhase(name);
  };
  for (let i = 0; i < 250 && window.__quorvelDrawnAt == null; i++) await sleep(20);
  const nav = performance.getEntriesByType('navigation')[0];
  const at = (ms) => (ms == null ? null : performance.timeOrigin + ms);
  const out = {
    drawnAt: window.__quorvelDrawnAt ?? null,
    // Wall-clock milliseconds of the document's way to the first drawing.
    loadAt: { origin: performance.timeOrigin, response: at(nav?.responseEnd), interactive: at(nav?.domInteractive), loaded: at(nav?.loadEventEnd) },
  };

  // The core's own scan as the page receives it (warm: the second of two), to tell the page's
  // share of the scan step from the core's.
  const sh = window.__QUORVEL__;
  await sh.invoke('cmd_scan_source', { source });
  let t0 = now();
  await sh.invoke('cmd_scan_source', { source });
  out.coreScanMs = now() - t0;

  await phase('scan');
  // What the host itself takes from an input that changes nothing to the end of the next frame.
  const floor = [];
  for (let i = 0; i < 10; i++) {
    await sleep(30);
    floor.push(await timed(() => {}));
  }
  out.floor = stats(floor);

  // The scan through the page: Enter in the source field to the rows drawn, the overlay gone;
  // also when the overlay was first and last seen.
  const sourceField = must('input[placeholder="(pick a Velarro folder, or type a path)"]');
  type(sourceField, source);
  const scanStart = now();
  let overlaySeen = null;
  let overlayLast = null;
  out.scanAllMs = await timedUntil(
    () => enter(sourceField),
    () => {
      if ($('.overlay')) {
        overlaySeen ??= now() - scanStart;
        overlayLast = now() - scanStart;
      }
      return $$('.list .row').length > 0 && !$('.overlay');
    },
  );
  out.overlayMs = [overlaySeen, overlayLast];
  // The overlay goes in the same update that draws the rows from the reply, so the reply came
  // after the last frame that showed it.
  out.rowsAfterReplyMs = out.scanAllMs - overlayLast;
  out.rowsDrawn = $$('.list .row').length;

  const destField = must('input[placeholder="(pick destination, or type a path)"]');
  type(destField, dest);
  enter(destField);
  await sleep(300);

  await phase('ticks');
  // Ticks in the list: a person's pace, so the size refresh answers in between.
  const ticks = async () => {
    const xs = [];
    for (const on of [true, false])
      for (let i = 1; i <= 10; i++) {
        const box = rowBox(i);
        if (box.checked === on) box.click(); // bring it to the other state first, untimed
        await sleep(120);
        xs.push(await timed(() => rowBox(i).click()));
        await sleep(120);
      }
    return xs;
  };
  let mark = scripts.length;
  out.tickFew = stats(await ticks());
  out.tickFewScript = scriptStats(mark);
  await loadProfile(allProfile);
  out.tickedAfterAll = $$('.list .row input[type=checkbox]:checked').length;
  mark = scripts.length;
  out.tickAll = stats(await ticks());
  out.tickAllScript = scriptStats(mark);

  await phase('scroll');
  // Scrolling the list: a wheel's worth of pixels each frame, down and back up, then both ends.
  const rows = must('.list .rows');
  const scroll = await worstFrame(async () => {
    for (let i = 0; i < 90; i++) {
      rows.scrollTop += 240;
      await frame();
    }
    for (let i = 0; i < 90; i++) {
      rows.scrollTop -= 240;
      await frame();
    }
    rows.scrollTop = rows.scrollHeight;
    await sleep(100);
    rows.scrollTop = 0;
    await sleep(100);
  });
  out.scrollWorstMs = scroll.worst;
  out.scrollFrames = scroll.frames;
  out.scrollLong = scroll.long;

  await phase('picker-open');
  // The ROM picker on the wheel of many entries.
  await loadProfile(bulkProfile);
  const bulkRow = () => $(`.list .row[data-wheel="${bulk}"]`);
  bulkRow().querySelector('.name').click();
  for (let i = 0; i < 200 && !$$('button').some((b) => b.textContent.trim() === 'Open ROM Picker →'); i++) await sleep(20);
  const listing = async () => {
    const t = now();
    await sh.invoke('cmd_list_rom_entities', { source, wheel: bulk });
    return now() - t;
  };
  await listing();
  out.coreListingMs = await listing();
  out.pickerOpenMs = await timedUntil(
    () => button('Open ROM Picker →').click(),
    () => $$('.picker .cell').length > 0,
  );
  out.pickerCells = $$('.picker .cell').length;

  await phase('keystrokes');
  const filter = must('.picker .filter');
  const keys = [];
  mark = scripts.length;
  let text = '';
  for (const ch of 'rom0*1*') {
    text += ch;
    await sleep(80);
    keys.push(await timed(() => type(filter, text)));
  }
  while (text !== '') {
    text = text.slice(0, -1);
    await sleep(80);
    keys.push(await timed(() => type(filter, text)));
  }
  out.keystroke = stats(keys);
  out.keystrokeScript = scriptStats(mark);

  await phase('cell-ticks');
  await sleep(200);
  const cellTicks = [];
  for (let i = 0; i < 10; i++) {
    await sleep(120);
    cellTicks.push(await timed(() => $$('.picker .cell input[type=checkbox]')[i * 3].click()));
  }
  out.cellTick = stats(cellTicks);

  await phase('bulk-actions');
  await sleep(200);
  out.deselectAllMs = await timed(() => button('☐ Deselect all').click());
  await sleep(300);
  out.selectFilteredMs = await timed(() => button('Select filtered').click());
  await sleep(300);
  out.selectAllMs = await timed(() => button('☑ Select all').click());
  await sleep(300);

  await phase('back');
  out.backMs = await timedUntil(
    () => must('.picker .back').click(),
    () => bulkRow() != null,
  );

  if (!copies) {
    await phase('end');
    return out;
  }
  await phase('copies');
  // The copy of the wheel of many files, fresh, then again with every file skipped.
  const copy = async () => {
    const start = must('footer .start');
    for (let i = 0; i < 200 && start.disabled; i++) await sleep(20);
    if (start.disabled) throw new Error('Start Copy stays disabled');
    const run = await worstFrame(() =>
      timedUntil(
        () => start.click(),
        () => $('.dlg h3')?.textContent === 'Done',
        300000,
      ),
    );
    const lines = $$('.dlg .stats > div').map((d) => d.textContent);
    button('Close').click();
    for (let i = 0; i < 200 && $('.dlg'); i++) await sleep(20);
    await sleep(300);
    return { ms: run.value, worstFrameMs: run.worst, long: run.long, lines };
  };
  out.fresh = await copy();
  out.rerun = await copy();
  await phase('end');
  return out;
}

// An init script of a page-driving tool may run wrapped in a function: the entry is set on window.
window.quorvelPageBench = quorvelPageBench;

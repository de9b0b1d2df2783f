// Runs inside the page (the window's web view or Chromium), added before the page's own script:
// the copy dialog on a large installation, as a person drives it. The source is typed and
// scanned, a profile that ticks the wheel of many files and names the destination is loaded, then
// "Start Copy ▶" is clicked ROUNDS + 1 times (a fresh copy, then re-runs with every file
// skipped), each until the dialog shows "Done", and closed again.
// Each copy reports, from the page's own clock: the click to the end of the first frame that shows
// "Done", the longest time between two animation frames meanwhile, and where the main thread's
// time went: the event texts parsed (JSON.parse of the event payloads, as the window's drains or
// the stream's messages call it), the event deliveries after each parse up to the end of that
// piece of work, and the animation-frame callbacks (the dialog's fold and draw, with the updates they
// start); what is left of the time is the engine's own (style, layout, paint, idle).
(() => {
  const now = () => performance.now();
  const probe = { parseMs: 0, parses: 0, deliverMs: 0, frameMs: 0, frames: 0, worstTaskMs: 0, on: false };
  window.__quorvelDialogProbe = probe;

  // A parse and the deliveries after it are one piece of work until the microtasks queued
  // meanwhile have run: the end of a window drain's script, or of one read of the event stream.
  const parse = JSON.parse;
  let open = null;
  JSON.parse = function (text, reviver) {
    if (!probe.on) return parse.call(this, text, reviver);
    const t0 = now();
    const value = parse.call(this, text, reviver);
    const t1 = now();
    probe.parseMs += t1 - t0;
    probe.parses++;
    if (open === null) {
      open = { start: t0, parsed: t1, parseBefore: probe.parseMs };
      queueMicrotask(() => {
        const end = now();
        probe.deliverMs += Math.max(0, end - open.parsed - (probe.parseMs - open.parseBefore));
        probe.worstTaskMs = Math.max(probe.worstTaskMs, end - open.start);
        open = null;
      });
    }
    return value;
  };

  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (fn) =>
    raf((t) => {
      if (!probe.on) return fn(t);
      const t0 = now();
      try {
        fn(t);
      } finally {
        // The framework flushes what the callback changed in a microtask queued meanwhile.
        queueMicrotask(() => {
          probe.frameMs += now() - t0;
          probe.frames++;
        });
      }
    });
})();

async function quorvelDialogRun(args) {
  const { source, profile, rounds } = args;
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
  const type = (input, text) => {
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const enter = (input) => input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  const waitFor = async (cond, what, ms = 120000) => {
    const t0 = now();
    while (!cond()) {
      if (now() - t0 > ms) throw new Error(`timed out waiting for ${what}`);
      await sleep(20);
    }
  };

  await waitFor(() => $('main footer'), 'the main screen');
  const sourceField = must('input[placeholder="(pick a Velarro folder, or type a path)"]');
  type(sourceField, source);
  enter(sourceField);
  await waitFor(() => $$('.list .row').length > 0 && !$('.overlay'), 'the scan');

  const select = must('select[aria-label="Profile"]');
  await waitFor(() => [...select.options].some((o) => o.value === profile), `the profile ${profile}`);
  select.value = profile;
  select.dispatchEvent(new Event('change', { bubbles: true }));
  await frame();
  button('Load').click();
  const start = must('footer .start');
  await sleep(600);
  await waitFor(() => !start.disabled, 'Start Copy to be enabled');

  const probe = window.__quorvelDialogProbe;
  const copy = async () => {
    for (const k of ['parseMs', 'parses', 'deliverMs', 'frameMs', 'frames', 'worstTaskMs']) probe[k] = 0;
    let on = true;
    let last = null;
    let worst = 0;
    let gaps = 0;
    const long = [];
    const loop = () => {
      if (!on) return;
      const t = now();
      if (last !== null) {
        worst = Math.max(worst, t - last);
        if (t - last > 33) long.push(Math.round(t - last));
        gaps++;
      }
      last = t;
      requestAnimationFrame(loop);
    };
    probe.on = true;
    requestAnimationFrame(loop);
    const t0 = now();
    start.click();
    let ms;
    for (;;) {
      await frame();
      if ($('.dlg h3')?.textContent === 'Done') {
        ms = (await afterPaint()) - t0;
        break;
      }
      if (now() - t0 > 300000) throw new Error('no "Done" within 300 s');
    }
    on = false;
    probe.on = false;
    const lines = $$('.dlg .stats > div').map((d) => d.textContent);
    const logLines = $$('.dlg .log > div').length;
    button('Close').click();
    await waitFor(() => !$('.dlg'), 'the dialog to close');
    await sleep(300);
    const r = (x) => Math.round(x * 10) / 10;
    return {
      ms: r(ms),
      worstFrameMs: r(worst),
      frames: gaps,
      long,
      parseMs: r(probe.parseMs),
      parses: probe.parses,
      deliverMs: r(probe.deliverMs),
      worstTaskMs: r(probe.worstTaskMs),
      frameScriptMs: r(probe.frameMs),
      lines,
      logLines,
    };
  };
  const out = { fresh: await copy(), reruns: [] };
  for (let i = 0; i < rounds; i++) out.reruns.push(await copy());
  return out;
}

window.quorvelDialogRun = quorvelDialogRun;

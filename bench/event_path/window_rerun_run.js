// Runs inside the product's page in the window, added before the page's own script: scans the
// source, sets the destination, ticks "Bulk" and copies it RUNS times from "Start Copy ▶" to
// "Done", closing the dialog each time, as a person does. After each run, once the page has
// been idle a while, it saves the profile "bench-mark-<run>" and waits until the profile
// "bench-go-<run>" exists: the driver measures the web process in between. Only the product's
// own commands are used, so any build's page runs it.
async function quorvelWindowReruns(args) {
  const { source, dest, runs, idleMs = 4000, limitMs = 600000 } = args;
  const sh = window.__QUORVEL__;
  const now = () => performance.now();
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const $ = (sel) => document.querySelector(sel);
  const $$ = (sel) => [...document.querySelectorAll(sel)];
  const until = async (cond, what, ms = limitMs) => {
    const t0 = now();
    while (!cond()) {
      if (now() - t0 > ms) throw new Error(`timed out waiting for ${what}`);
      await sleep(50);
    }
    return now() - t0;
  };
  const type = (input, text) => {
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const enter = (input) => input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  const button = (text) => $$('button').find((b) => b.textContent.trim() === text);

  await until(() => $('main footer'), 'the page');
  const sourceField = $('input[placeholder="(pick a Velarro folder, or type a path)"]');
  type(sourceField, source);
  enter(sourceField);
  await until(() => $('.list .row[data-wheel="Bulk"]') && !$('.overlay'), 'the scan');
  const destField = $('input[placeholder="(pick destination, or type a path)"]');
  type(destField, dest);
  enter(destField);
  await sleep(500);
  $('.list .row[data-wheel="Bulk"] input[type=checkbox]').click();

  const selection = { schema: 2, source: '', destination: '', options: { copy_empty_folders: false, min_wheel_media: true, min_main_menu_media: false }, wheels: {} };
  const out = [];
  for (let run = 1; run <= runs; run++) {
    const start = $('footer .start');
    await until(() => !start.disabled, 'Start Copy');
    const t0 = now();
    start.click();
    await until(() => ['Done', 'Cancelled', 'Not started'].includes($('.dlg h3')?.textContent ?? ''), `run ${run}`);
    const ms = now() - t0;
    const title = $('.dlg h3').textContent;
    const lines = $$('.dlg .stats > div').map((d) => d.textContent);
    button('Close').click();
    await until(() => !$('.dlg'), 'the dialog to close');
    await sleep(idleMs);
    await sh.invoke('cmd_save_profile', { name: `bench-mark-${run}`, selection });
    for (let i = 0; i < limitMs / 100; i++) {
      if ((await sh.invoke('cmd_list_profiles', {})).includes(`bench-go-${run}`)) break;
      await sleep(100);
    }
    out.push({ run, ms, title, lines });
  }
  return out;
}

// An init script of a page-driving tool may run wrapped in a function: the entry is set on window.
window.quorvelWindowReruns = quorvelWindowReruns;

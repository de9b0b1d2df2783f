// The ROM picker on a very large ROM folder, in Debian's Chromium through `quorvel --serve`: the
// wheel "Bulk" with FILES one-byte ROM files (default 300,000 and 1,000,000, the installation of
// the core-scale benches). The page scans, the drawer's "Open ROM Picker →" is clicked, and the
// time runs to the end of the first frame that shows cells, with the page's share of it from the
// listing's reply read (the listing alone, called from the page just before, is given beside
// it); then the filter field takes "rom0*1*" a key at a time and
// loses it again, each keystroke timed from the input to the end of the next frame. Several
// builds run in turns, round by round, each in a fresh host and browser.
//   node bench/page/rom_picker_scale_bench.mjs [--files N,N] [--rounds N] [--work DIR] BUILD_DIR...
import { readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { buildInstallation, cached, openChromium, repo, startServe } from '../event_path/installation.mjs';

const opts = { files: '300000,1000000', rounds: 3, work: join(process.env.TMPDIR ?? tmpdir(), 'quorvel-core-scale') };
const builds = [];
for (let i = 2; i < process.argv.length; i++) {
  const m = /^--(files|rounds|work)$/.exec(process.argv[i]);
  if (m) opts[m[1]] = m[1] === 'work' ? resolve(process.argv[++i]) : process.argv[++i];
  else builds.push(resolve(process.argv[i]));
}
if (builds.length === 0) builds.push(join(repo, 'build'));
const sizes = String(opts.files).split(',').map(Number);
const rounds = Number(opts.rounds);

/** One line of the page table: the work, the figure and its limit ('-' for none), in milliseconds. */
function limit(work, ms, targetMs) {
  console.log(['limit', work, ms.toFixed(1), targetMs].join('\t'));
}

// In the page: the picker opened and filtered, timed by the page itself.
async function pickerSteps(source) {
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
  const button = (text) => $$('button').find((b) => b.textContent.trim() === text);
  const timedUntil = async (act, cond, limitMs = 300000) => {
    const t0 = now();
    act();
    for (;;) {
      await frame();
      if (cond()) return (await afterPaint()) - t0;
      if (now() - t0 > limitMs) throw new Error(`timed out after ${limitMs} ms`);
    }
  };
  const type = (input, text) => {
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const field = $('input[placeholder="(pick a Velarro folder, or type a path)"]');
  type(field, source);
  field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  for (let i = 0; i < 6000 && !($('.list .row[data-wheel="Bulk"]') && !$('.overlay')); i++) await sleep(50);
  $('.list .row[data-wheel="Bulk"] .name').click();
  for (let i = 0; i < 600 && !button('Open ROM Picker →'); i++) await sleep(50);
  const sh = window.__QUORVEL__;
  const root = (await sh.invoke('cmd_scan_source', { source })).vl_root;
  const t0 = now();
  await sh.invoke('cmd_list_rom_entities', { source: root, wheel: 'Bulk' });
  const listingMs = now() - t0;
  await sleep(500);
  // When the listing's reply text has been read: from there on the time is the page's own.
  let replyAt = null;
  const readText = Response.prototype.text;
  Response.prototype.text = async function () {
    const body = await readText.call(this);
    replyAt = now();
    return body;
  };
  const clickedAt = now();
  const openMs = await timedUntil(() => button('Open ROM Picker →').click(), () => $$('.picker .cell').length > 0);
  Response.prototype.text = readText;
  const pageMs = replyAt === null ? NaN : openMs - (replyAt - clickedAt);
  const counts = $('.picker .counts')?.textContent;
  const filter = $('.picker .filter');
  const keys = [];
  let text = '';
  const key = async (next) => {
    text = next;
    await sleep(80);
    const t = now();
    type(filter, text);
    keys.push((await afterPaint()) - t);
  };
  for (const ch of 'rom0*1*') await key(text + ch);
  while (text !== '') await key(text.slice(0, -1));
  return { listingMs, openMs, pageMs, counts, keys };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const results = new Map();
for (let round = 0; round < rounds; round++)
  for (const files of sizes) {
    const source = join(cached(opts.work, `bulk-${files}`, (base) => buildInstallation(base, files)), 'Velarro');
    for (const build of builds) {
      const core = await startServe(build, opts.work, 'rom-picker');
      const { page, close } = await openChromium();
      try {
        await page.goto(core.url);
        await page.waitForSelector('main footer');
        const r = await page.evaluate(pickerSteps, source);
        const key = `${build}\t${files}`;
        if (!results.has(key)) results.set(key, []);
        results.get(key).push(r);
        console.log(`${build}, ${files} entries, round ${round + 1} (load ${load()}): open ${r.openMs.toFixed(0)} ms,`
          + ` the page's share ${r.pageMs.toFixed(0)} ms (listing alone ${r.listingMs.toFixed(0)} ms), counts ${r.counts}, keystrokes ${r.keys.map((x) => x.toFixed(0)).join(' ')} ms`);
      } finally {
        await close();
        core.stop();
      }
    }
  }
for (const [key, rs] of results) {
  const [build, files] = key.split('\t');
  const keys = rs.flatMap((r) => r.keys);
  const open = median(rs.map((r) => r.openMs));
  const share = median(rs.map((r) => r.pageMs));
  const listing = median(rs.map((r) => r.listingMs));
  console.log(`${build}, ${files} entries: open ${open.toFixed(0)} ms, the page's share ${share.toFixed(0)} ms (listing`
    + ` ${listing.toFixed(0)} ms), keystroke median ${median(keys).toFixed(0)} ms, worst ${Math.max(...keys).toFixed(0)} ms`);
  if (build !== builds[0]) continue;
  // At 300,000 the page's limits hold (its share of the opening: the core's listing is the
  // core's own row); beyond, the figures are shown as they are.
  const within = Number(files) <= 300000;
  limit(`open the ROM picker, ${files} entries, click to cells drawn (Chromium)`, open, '-');
  limit(`open the ROM picker, ${files} entries, from the listing's reply (Chromium)`, share, within ? 300 : '-');
  limit(`ROM filter keystroke, median, ${files} entries (Chromium)`, median(keys), within ? 50 : '-');
  limit(`ROM filter keystroke, worst, ${files} entries (Chromium)`, Math.max(...keys), within ? 100 : '-');
}

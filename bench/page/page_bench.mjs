// The page at scale, as a person feels it: a generated installation of WHEELS wheels (default
// 2,000), one of them ("Bulk", first in the menu) with a ROM folder of FILES entries (default
// 20,000). The same steps (page_steps.js) run in the real window (bench_window_page: GTK +
// WebKitGTK) and in Debian's Chromium through `quorvel --serve`; every time is taken by the page
// itself, from the input to the end of the next frame drawn. The copies are set against the
// same copy through the host (fresh) and `rsync -a`'s re-run of the same folders, run just
// before each page.
//   xvfb-run -a node bench/page/page_bench.mjs [BUILD_DIR] [WHEELS] [FILES]
// QUORVEL_PAGE_BENCH_COPIES=0 leaves out the copies (and their anchors), for a quick look at the
// lists alone.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { figure, openChromium, repo, spawnWindowPage, startServe } from '../event_path/installation.mjs';
import { bulkHostFresh, bulkRsyncRerun } from './copy_anchors.mjs';
import { buildLargeInstallation, stepArgs, writeBenchProfiles } from './large_installation.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const build = resolve(process.argv[2] ?? join(repo, 'build'));
const wheelCount = Number(process.argv[3] ?? 2000);
const files = Number(process.argv[4] ?? 20000);
const steps = join(here, 'page_steps.js');
const withCopies = process.env.QUORVEL_PAGE_BENCH_COPIES !== '0';
/** One line of the page table: the work, the figure and its limit, both in milliseconds. */
function limit(work, ms, targetMs) {
  console.log(['limit', work, ms.toFixed(1), targetMs].join('\t'));
}

function windowRun(base, made, dest) {
  const appdata = join(base, 'appdata-window');
  writeBenchProfiles(appdata, made, dest);
  const env = { ...process.env, APPDATA: appdata, TMPDIR: join(base, 'tmp') };
  const startedAt = performance.timeOrigin + performance.now();
  const args = [{ ...stepArgs(made, dest), copies: withCopies }];
  return spawnWindowPage(build, steps, 'quorvelPageBench', args, env).ended.then(({ value: r, stderr }) => {
    r.startMs = r.drawnAt == null ? null : r.drawnAt - startedAt;
    r.loadMs = Object.fromEntries(Object.entries(r.loadAt).map(([k, v]) => [k, v == null ? null : Math.round(v - startedAt)]));
    for (const m of stderr.matchAll(/^stage (\S+) ([\d.]+)$/gm)) r.loadMs[m[1]] = Math.round(+m[2] - startedAt);
    return r;
  });
}

async function chromiumRun(base, made, dest) {
  writeBenchProfiles(join(base, 'appdata-chromium'), made, dest);
  const core = await startServe(build, base, 'chromium');
  const { page, close } = await openChromium();
  try {
    await page.addInitScript({ path: steps });
    await page.goto(core.url);
    await page.waitForFunction(() => window.__QUORVEL__ != null);
    const r = await page.evaluate((a) => window.quorvelPageBench(a), { ...stepArgs(made, dest), copies: withCopies });
    r.startMs = null;
    return r;
  } finally {
    await close();
    core.stop();
  }
}

function report(name, r, anchors) {
  const ms = (x) => `${x.toFixed(0)} ms`;
  const row = (label, text) => console.log(`${name.padEnd(10)} ${label.padEnd(52)} ${text}`);
  row('start -> page drawn', r.startMs == null ? '-' : `${ms(r.startMs)}  ${r.loadMs ? JSON.stringify(r.loadMs) : ''}`);
  row('an input that changes nothing (median / worst)', `${ms(r.floor.median)} / ${ms(r.floor.worst)}`);
  row(`scan: Enter -> ${r.rowsDrawn} rows drawn (the scan alone ${ms(r.coreScanMs)})`, ms(r.scanAllMs));
  row('  rows after the reply', ms(r.rowsAfterReplyMs));
  row('  scan overlay first and last seen', r.overlayMs.map((x) => (x == null ? '-' : ms(x))).join(' - '));
  const script = (s) => `(script ${ms(s.median)} / ${ms(s.worst)})`;
  // Frames over 33 ms: how many, and the longest few.
  const long = (xs) => `${xs.length} over 33 ms, longest ${xs.map((x) => +x.split(':')[1]).sort((a, b) => b - a).slice(0, 5).join(' ')}`;
  row(`tick in the list, 1 ticked (median / worst)`, `${ms(r.tickFew.median)} / ${ms(r.tickFew.worst)} ${script(r.tickFewScript)}  ${r.tickFew.all.join(' ')}`);
  row(`tick in the list, all ticked (median / worst)`, `${ms(r.tickAll.median)} / ${ms(r.tickAll.worst)} ${script(r.tickAllScript)}  ${r.tickAll.all.join(' ')}`);
  row(`scrolling the list: worst frame (${r.scrollFrames} frames)`, `${ms(r.scrollWorstMs)}  ${long(r.scrollLong)}`);
  row(`open the ROM picker (${r.pickerCells} cells; the listing alone ${ms(r.coreListingMs)})`, ms(r.pickerOpenMs));
  row('filter keystroke (median / worst)', `${ms(r.keystroke.median)} / ${ms(r.keystroke.worst)} ${script(r.keystrokeScript)}  ${r.keystroke.all.join(' ')}`);
  row('cell tick (median / worst)', `${ms(r.cellTick.median)} / ${ms(r.cellTick.worst)}  ${r.cellTick.all.join(' ')}`);
  row('"Deselect all" / "Select filtered" / "Select all"', `${ms(r.deselectAllMs)} / ${ms(r.selectFilteredMs)} / ${ms(r.selectAllMs)}`);
  row('back from the picker to the list', ms(r.backMs));
  if (r.fresh) {
    row(`fresh copy: "Done" (host ${ms(anchors.host * 1000)}), worst frame`, `${ms(r.fresh.ms)}, ${ms(r.fresh.worstFrameMs)}  ${r.fresh.lines.join(' | ')}`);
    row(`re-run: "Done" (rsync -a ${ms(anchors.rsync * 1000)}), worst frame`, `${ms(r.rerun.ms)}, ${ms(r.rerun.worstFrameMs)}  ${long(r.rerun.long)}  ${r.rerun.lines.join(' | ')}`);
  }

  const w = `(${name})`;
  if (r.startMs != null) limit(`start -> page drawn ${w}`, r.startMs, 1200);
  limit(`scan reply -> ${wheelCount} rows drawn ${w}`, r.rowsAfterReplyMs, 300);
  limit(`tick in the list, median, 1 ticked ${w}`, r.tickFew.median, 20);
  limit(`tick in the list, median, all ticked ${w}`, r.tickAll.median, 20);
  limit(`tick in the list, worst ${w}`, Math.max(r.tickFew.worst, r.tickAll.worst), 20);
  limit(`scrolling the list, worst frame ${w}`, r.scrollWorstMs, 33);
  limit(`open the ROM picker, ${files} entries ${w}`, r.pickerOpenMs, 300);
  limit(`ROM filter keystroke, median ${w}`, r.keystroke.median, 50);
  limit(`ROM filter keystroke, worst ${w}`, r.keystroke.worst, 100);
  limit(`ROM cell tick, median ${w}`, r.cellTick.median, 50);
  limit(`"Select filtered", ${files} entries ${w}`, r.selectFilteredMs, 150);
  limit(`back from the picker to the list ${w}`, r.backMs, 200);
  if (!r.fresh) return;
  limit(`re-run of ${files} skipped files, worst frame ${w}`, r.rerun.worstFrameMs, 50);
  figure(`fresh copy of ${files} files, page in the ${name} against the host`, r.fresh.ms / 1000, 'host', anchors.host, '1.1');
  figure(`re-run of ${files} files, "Done" in the ${name}`, r.rerun.ms / 1000, 'rsync -a', anchors.rsync, '1.0');
}

const base = mkdtempSync(join(tmpdir(), 'quorvel-page-'));
try {
  mkdirSync(join(base, 'tmp'), { recursive: true });
  const made = buildLargeInstallation(base, wheelCount, files);
  console.log(`${wheelCount} wheels, "${made.bulk}" with ${files} ROM entries; times from the input to the end of the next frame`);
  for (const [name, run] of [
    ['window', windowRun],
    ['Chromium', chromiumRun],
  ]) {
    const anchors = withCopies ? { host: await bulkHostFresh(build, base, made), rsync: bulkRsyncRerun(base, made) } : null;
    const dest = join(base, `dest-${name}`);
    rmSync(dest, { recursive: true, force: true });
    report(name, await run(base, made, dest), anchors);
  }
} finally {
  rmSync(base, { recursive: true, force: true });
}

// The copy dialog alone, in the window (bench_window_page: GTK + WebKitGTK) and in Debian's
// Chromium through `quorvel --serve`, on the page bench's installation (WHEELS wheels, "Bulk" with
// FILES ROM files): a fresh copy of Bulk, then ROUNDS re-runs with every file skipped. For each:
// "Done" against the same fresh copy through the host alone and against `rsync -a`'s re-run of
// the ROM folder, the worst frame, and where the page's main thread spent its time (dialog_run.js).
//   xvfb-run -a node bench/event_path/dialog_bench.mjs [BUILD_DIR] [WHEELS] [FILES] [ROUNDS]
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { openChromium, repo, runInWindow, startServe } from './installation.mjs';
import { bulkHostFresh, bulkRsyncRerun } from '../page/copy_anchors.mjs';
import { buildLargeInstallation, writeBenchProfiles } from '../page/large_installation.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const build = resolve(process.argv[2] ?? join(repo, 'build'));
const wheelCount = Number(process.argv[3] ?? 2000);
const files = Number(process.argv[4] ?? 20000);
const rounds = Number(process.argv[5] ?? 3);
const script = join(here, 'dialog_run.js');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const runArgs = (made) => ({ source: made.root, profile: 'bench-bulk', rounds });

function windowRun(base, made) {
  return runInWindow(build, base, 'appdata-window', script, 'quorvelDialogRun', [runArgs(made)]);
}

async function chromiumRun(base, made) {
  const core = await startServe(build, base, 'chromium');
  const { page, close } = await openChromium();
  try {
    await page.addInitScript({ path: script });
    await page.goto(core.url);
    return await page.evaluate((a) => window.quorvelDialogRun(a), runArgs(made));
  } finally {
    await close();
    core.stop();
  }
}

function show(name, r, host, rsync) {
  if (r.error) throw new Error(`${name}: ${r.error}`);
  const row = (label, c, anchor) =>
    console.log(
      `${name.padEnd(9)} ${label.padEnd(8)} ${String(Math.round(c.ms)).padStart(6)} ms (${(c.ms / anchor).toFixed(2)} x)` +
        `  worst frame ${String(Math.round(c.worstFrameMs)).padStart(4)} ms of ${c.frames} [${c.long.join(' ')}]` +
        `  parse ${Math.round(c.parseMs)} ms in ${c.parses}, deliver ${Math.round(c.deliverMs)} ms, worst piece ${Math.round(c.worstTaskMs)} ms,` +
        ` frames' script ${Math.round(c.frameScriptMs)} ms  | ${c.lines.join(' | ')} | ${c.logLines} log lines`,
    );
  row('fresh', r.fresh, host);
  r.reruns.forEach((c, i) => row(`re-run ${i + 1}`, c, rsync));
  const rerun = median(r.reruns.map((c) => c.ms));
  const worst = median(r.reruns.map((c) => c.worstFrameMs));
  console.log(
    `${name.padEnd(9)} fresh ÷ host ${(r.fresh.ms / host).toFixed(2)} (<= 1.1); re-run ÷ rsync ${(rerun / rsync).toFixed(2)} (<= 1.0);` +
      ` re-run worst frame ${worst.toFixed(0)} ms (<= 50)`,
  );
}

const base = mkdtempSync(join(tmpdir(), 'quorvel-dialog-'));
try {
  mkdirSync(join(base, 'tmp'), { recursive: true });
  const made = buildLargeInstallation(base, wheelCount, files);
  console.log(`${wheelCount} wheels, "${made.bulk}" with ${files} ROM files; ${rounds} re-runs; load ${loadavg().map((x) => x.toFixed(1)).join(' ')}`);
  for (const [name, run] of [
    ['window', windowRun],
    ['Chromium', chromiumRun],
  ]) {
    writeBenchProfiles(join(base, `appdata-${name.toLowerCase()}`), made, join(base, `dest-${name}`));
    const host = (await bulkHostFresh(build, base, made)) * 1000;
    const rsync = bulkRsyncRerun(base, made) * 1000;
    console.log(`${name.padEnd(9)} anchors: fresh copy through the host ${host.toFixed(0)} ms, rsync -a re-run ${rsync.toFixed(0)} ms`);
    show(name, await run(base, made), host, rsync);
  }
} finally {
  rmSync(base, { recursive: true, force: true });
}

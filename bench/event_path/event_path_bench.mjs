// How long the events of a copy take from the core to a listener of the page: the real window
// (bench_window_page, GTK + WebKitGTK) against Debian's Chromium through `quorvel --serve`, on
// the same installation of one wheel with FILES small ROM files (default 20,000). Each side copies
// fresh, then re-runs with every file skipped (FILES + 2 events).
//   xvfb-run -a node bench/event_path/event_path_bench.mjs [BUILD_DIR] [FILES]
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildInstallation, figure, openChromium, repo, runInWindow, selection, startServe } from './installation.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const build = resolve(process.argv[2] ?? join(repo, 'build'));
const files = Number(process.argv[3] ?? 20000);
const pageRun = join(here, 'page_run.js');

function windowRun(base, source, dest) {
  return runInWindow(build, base, 'appdata-window', pageRun, 'quorvelEventPathRun', [source, dest, selection(source, dest)]);
}

async function chromiumRun(base, source, dest) {
  const core = await startServe(build, base, 'chromium');
  const { page, close } = await openChromium();
  try {
    // An init script, since the page's own policy refuses a script added to the document.
    await page.addInitScript({ path: pageRun });
    await page.goto(core.url);
    await page.waitForFunction(() => window.__QUORVEL__ != null);
    return await page.evaluate(([s, d, sel]) => quorvelEventPathRun(s, d, sel), [source, dest, selection(source, dest)]);
  } finally {
    await close();
    core.stop();
  }
}

function show(name, r) {
  if (r.error) throw new Error(`${name}: ${r.error}`);
  for (const [label, run] of [['fresh copy', r.fresh], ['re-run', r.rerun]]) {
    if (run.last?.kind !== 'finished') throw new Error(`${name} ${label}: the last event was not "finished"`);
    const perEvent = (run.ms * 1000) / run.events;
    console.log(
      `${name.padEnd(28)} ${label.padEnd(10)} ${String(run.events).padStart(6)} events in ${String(run.tasks).padStart(6)} page tasks` +
        `  ${run.ms.toFixed(0).padStart(6)} ms  ${perEvent.toFixed(1).padStart(6)} us/event`,
    );
  }
  return r.rerun.ms;
}

const base = mkdtempSync(join(tmpdir(), 'quorvel-event-path-'));
try {
  const source = buildInstallation(base, files);
  console.log(`one wheel, ${files} ROM files; start call to the "finished" event at a listener of the page`);
  const win = show('window (WebKitGTK)', windowRun(base, source, join(base, 'dest-window')));
  const web = show('Chromium via quorvel --serve', await chromiumRun(base, source, join(base, 'dest-chromium')));
  console.log(`re-run: window / Chromium = ${(win / web).toFixed(2)}`);
  figure(`re-run, ${files} events to a page listener, window`, win / 1000, 'Chromium via --serve', web / 1000, '-');
} finally {
  rmSync(base, { recursive: true, force: true });
}

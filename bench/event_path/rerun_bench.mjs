// The re-run a person feels, on one wheel with FILES one-byte ROM files (default 20,000) already
// copied: through the host (POST cmd_start_copy to the "finished" event on GET /events, read by
// node) and in the page in Chromium ("Start Copy ▶" clicked to "Done" drawn), each against
// `rsync -a`'s re-run of the same folders. Takes the median of ROUNDS runs (default 3) of each,
// an rsync run just before each.
//   node bench/event_path/rerun_bench.mjs [BUILD_DIR] [FILES] [ROUNDS]
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { buildInstallation, clickToEnd, figure, ipc, openChromium, openEvents, preparePage, repo, selection, startServe } from './installation.mjs';

const build = resolve(process.argv[2] ?? join(repo, 'build'));
const files = Number(process.argv[3] ?? 20000);
const rounds = Number(process.argv[4] ?? 3);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const now = () => performance.now() / 1000;

// rsync's re-run of the same folders, filled on the first call; each later call times one run.
function rsyncRerun(base) {
  const out = join(base, 'dest-rsync');
  mkdirSync(out, { recursive: true });
  const run = () => execFileSync('rsync', ['-a', join(base, 'Velarro'), join(base, 'roms'), out + '/']);
  run();
  const times = [];
  return {
    times,
    once: () => {
      const t0 = now();
      run();
      times.push(now() - t0);
    },
  };
}

async function hostRerun(base, source, anchor) {
  const core = await startServe(build, base, 'host');
  const stream = await openEvents(core);
  try {
    const dest = join(base, 'dest-host');
    await ipc(core, 'cmd_scan_source', { source });
    const once = async () => {
      const finished = stream.nextFinished();
      const t0 = now();
      await ipc(core, 'cmd_start_copy', { selection: selection(source, dest), dest });
      const f = await finished;
      if (f.events < files) throw new Error(`host re-run: only ${f.events} copy events`);
      return f.at - t0;
    };
    await once(); // fills the destination
    const times = [];
    for (let r = 0; r < rounds; r++) {
      anchor.once();
      times.push(await once());
    }
    return median(times);
  } finally {
    stream.close();
    core.stop();
  }
}

// In the page: the source typed and scanned, the destination typed, the wheel ticked; each run
// clicks "Start Copy ▶" and waits for the dialog's "Done", then closes the dialog. The times are
// taken in the page: the click's capture listener to the first animation frame that shows "Done".
async function pageRerun(base, source, anchor) {
  const core = await startServe(build, base, 'page');
  const { page, close } = await openChromium();
  try {
    page.setDefaultTimeout(120_000);
    await preparePage(page, core, source, join(base, 'dest-page'));
    const once = async () => {
      const { ms, stats } = await clickToEnd(page, 120_000);
      await page.getByRole('button', { name: 'Close' }).click();
      await page.locator('.dlg').waitFor({ state: 'detached' });
      return { s: ms / 1000, stats };
    };
    await once(); // fills the destination
    const times = [];
    for (let r = 0; r < rounds; r++) {
      anchor.once();
      const { s, stats } = await once();
      if (!/^Skipped: [1-9]\d* · Errors: 0$/.test(stats[1] ?? '')) throw new Error(`page re-run: ${stats.join(' | ')}`);
      times.push(s);
    }
    return median(times);
  } finally {
    await close();
    core.stop();
  }
}

const base = mkdtempSync(join(tmpdir(), 'quorvel-rerun-'));
try {
  const source = buildInstallation(base, files);
  // rsync runs just before each timed run of Quorvel, so both meet the same load.
  const rsync = rsyncRerun(base);
  const host = await hostRerun(base, source, rsync);
  const pageS = await pageRerun(base, source, rsync);
  const anchor = median(rsync.times);
  console.log(`one wheel, ${files} ROM files already copied; medians of ${rounds} runs`);
  console.log(`rsync -a re-run       ${anchor.toFixed(3)} s`);
  console.log(`host re-run           ${host.toFixed(3)} s  ratio ${(host / anchor).toFixed(2)} (target <= 0.3)`);
  console.log(`page re-run, Chromium ${pageS.toFixed(3)} s  ratio ${(pageS / anchor).toFixed(2)} (target <= 1.5)`);
  figure(`re-run, ${files} ROM files, through the host`, host, 'rsync -a', anchor, '0.3');
  figure(`re-run, ${files} ROM files, page in Chromium`, pageS, 'rsync -a', anchor, '1.5');
} finally {
  rmSync(base, { recursive: true, force: true });
}

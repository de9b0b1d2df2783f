// The re-run a person starts in the page at scale: one wheel with a ROM folder of FILES one-byte
// files (default 300,000) already copied, re-run from the page in Chromium ("Start Copy ▶"
// clicked to "Done" drawn, with the counts of the "finished" event), ROUNDS times (default 3) at
// normal speed and ROUNDS times with the page's CPU slowed 4× (CDP Emulation.setCPUThrottlingRate),
// all in one host one after the other. Each run's job time is the "finished" event's duration_ms
// (read from the host's stream by node); the host's peak memory is its peak over the whole
// session: the page's scan, the first copy from the page that fills the destination, the re-runs.
// A run whose dialog has not reached "Done" after LIMIT seconds (default 120) counts as failed,
// and the page is loaded anew for the next.
//   node bench/event_path/page_rerun_scale_bench.mjs [BUILD_DIR] [FILES] [ROUNDS] [WORK] [LIMIT]
import { rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import {
  buildInstallation,
  cached,
  clickToEnd,
  figure,
  measure,
  openChromium,
  openEvents,
  preparePage,
  repo,
  startServe,
  vmHWM,
} from './installation.mjs';

const build = resolve(process.argv[2] ?? join(repo, 'build'));
const files = Number(process.argv[3] ?? 300000);
const rounds = Number(process.argv[4] ?? 3);
const work = resolve(process.argv[5] ?? join(process.env.TMPDIR ?? tmpdir(), 'quorvel-core-scale'));
const limitS = Number(process.argv[6] ?? 120);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const bulk = cached(work, `bulk-${files}`, (base) => buildInstallation(base, files));
const source = join(bulk, 'Velarro');
const dest = join(work, 'dest-page-rerun');
rmSync(dest, { recursive: true, force: true });
const core = await startServe(build, work, 'page-rerun');
const stream = await openEvents(core);
const { page, close } = await openChromium();
const runs = [];
try {
  page.setDefaultTimeout(limitS * 1000);
  // The destination filled by a first copy from the page, as a person would.
  await preparePage(page, core, source, dest);
  const fresh = await clickToEnd(page, 600_000);
  if (fresh.title !== 'Done') throw new Error(`the first copy did not end: ${fresh.stats.join(' | ')}`);
  console.log(`first copy: "Done" after ${(fresh.ms / 1000).toFixed(3)} s, host peak ${vmHWM(core.pid).toFixed(0)} MB`);
  await page.getByRole('button', { name: 'Close' }).click();
  await page.locator('.dlg').waitFor({ state: 'detached' });
  const cdp = await page.context().newCDPSession(page);
  for (const rate of [1, 4]) {
    await cdp.send('Emulation.setCPUThrottlingRate', { rate });
    for (let r = 0; r < rounds; r++) {
      const finished = stream.nextFinished();
      const { ms, title, stats } = await clickToEnd(page, limitS * 1000);
      const f = await Promise.race([finished, new Promise((ok) => setTimeout(() => ok(null), limitS * 1000))]);
      const counts = f ? `Skipped: ${f.payload.skipped_files} · Errors: ${f.payload.error_count}` : null;
      const done = title === 'Done' && stats[1] === counts;
      runs.push({ rate, done, s: ms / 1000, job: f ? f.payload.duration_ms / 1000 : NaN, peak: vmHWM(core.pid), title, stats });
      console.log(`CPU ${rate}x run ${r + 1}: ${title ?? 'no end'} after ${(ms / 1000).toFixed(3)} s, job ${f ? f.payload.duration_ms : '?'} ms,`
        + ` host peak ${vmHWM(core.pid).toFixed(0)} MB; ${stats.join(' | ')}`);
      if (done) {
        await page.getByRole('button', { name: 'Close' }).click();
        await page.locator('.dlg').waitFor({ state: 'detached' });
      } else {
        await preparePage(page, core, source, dest); // the dialog stays: only a new page goes on
      }
    }
  }
} finally {
  await close();
  stream.close();
  core.stop();
}

const of = (rate) => runs.filter((x) => x.rate === rate);
const failed = runs.filter((x) => !x.done).length;
for (const rate of [1, 4]) {
  const ok = of(rate).filter((x) => x.done);
  const slowed = rate === 1 ? '' : `, CPU ${rate}x slowed`;
  console.log(`page re-run, ${files} ROM files${slowed}: "Done" in ${ok.length} of ${of(rate).length};`
    + ` median ${ok.length ? median(ok.map((x) => x.s)).toFixed(3) : '-'} s, job ${median(of(rate).map((x) => x.job)).toFixed(3)} s`);
  if (ok.length) {
    figure(`page re-run, ${files} ROM files${slowed}: click to "Done"`, median(ok.map((x) => x.s)), "the job's own time",
      median(ok.map((x) => x.job)), rate === 1 ? '3' : '-');
  }
}
measure(`page re-runs, ${files} ROM files: host peak memory`, Math.max(...runs.map((x) => x.peak)), 'MB',
  `${runs.length} re-runs in a row`, 150);
measure(`page re-runs, ${files} ROM files: runs not ending at "Done" with the counts`, failed, 'runs', `of ${runs.length}`, 0);

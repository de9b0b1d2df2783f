// The window's web process over re-runs: one wheel with a ROM folder of FILES one-byte files
// (default 300,000) copied from the product's page in the real window (bench_window_page: GTK +
// WebKitGTK), then re-run RERUNS times (default 5), every file skipped, each from "Start Copy ▶"
// to "Done" and Close as a person does (window_rerun_run.js). After each run and a few idle
// seconds the web process's resident size is read; the figure is what the last re-run holds
// more than the first. Several builds run one after the other in turns, round by round.
//   xvfb-run -a node bench/event_path/window_rerun_memory_bench.mjs [--files N] [--reruns N]
//     [--rounds N] [--work DIR] BUILD_DIR...
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildInstallation, cached, measure, repo, spawnWindowPage } from './installation.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const opts = { files: 300000, reruns: 5, rounds: 1, work: join(process.env.TMPDIR ?? tmpdir(), 'quorvel-core-scale') };
const builds = [];
for (let i = 2; i < process.argv.length; i++) {
  const m = /^--(files|reruns|rounds|work)$/.exec(process.argv[i]);
  if (m) opts[m[1]] = m[1] === 'work' ? resolve(process.argv[++i]) : Number(process.argv[++i]);
  else builds.push(resolve(process.argv[i]));
}
if (builds.length === 0) builds.push(join(repo, 'build'));
const script = join(here, 'window_rerun_run.js');

/** The resident size in MB of each WebKit web process whose parent is `pid`. */
function webProcessRss(pid) {
  let total = 0;
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${name}/stat`, 'utf8');
    } catch {
      continue;
    }
    const close = stat.lastIndexOf(')');
    const comm = stat.slice(stat.indexOf('(') + 1, close);
    const parent = Number(stat.slice(close + 2).split(' ')[1]);
    if (parent !== pid || !comm.startsWith('WebKitWebProces')) continue;
    const m = /^VmRSS:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${name}/status`, 'utf8'));
    if (m) total += Number(m[1]) / 1024;
  }
  return total;
}

/** One window session of `runs` copies; resolves with the web process's size after each. */
function session(build, base, source, dest, runs) {
  const appdata = join(base, `appdata-window-rerun`);
  const profiles = join(appdata, 'Quorvel', 'profiles');
  rmSync(appdata, { recursive: true, force: true });
  mkdirSync(profiles, { recursive: true });
  mkdirSync(join(base, 'tmp'), { recursive: true });
  const env = { ...process.env, APPDATA: appdata, TMPDIR: join(base, 'tmp') };
  const { child, ended } = spawnWindowPage(build, script, 'quorvelWindowReruns', [{ source, dest, runs }], env);
  const rss = [];
  const watch = setInterval(() => {
    const run = rss.length + 1;
    if (!existsSync(join(profiles, `bench-mark-${run}.json`))) return;
    rss.push(webProcessRss(child.pid));
    writeFileSync(join(profiles, `bench-go-${run}.json`), '{}');
  }, 100);
  return ended.then(
    ({ value }) => {
      clearInterval(watch);
      return { runs: value, rss };
    },
    (err) => {
      clearInterval(watch);
      throw err;
    },
  );
}

const bulk = cached(opts.work, `bulk-${opts.files}`, (base) => buildInstallation(base, opts.files));
const source = join(bulk, 'Velarro');
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const grown = builds.map(() => []);
for (let round = 0; round < opts.rounds; round++) {
  for (const [i, build] of builds.entries()) {
    const dest = join(opts.work, 'dest-window-rerun');
    rmSync(dest, { recursive: true, force: true });
    const loadBefore = load();
    const { runs, rss } = await session(build, opts.work, source, dest, 1 + opts.reruns);
    const ends = runs.map((r) => `${r.title} ${(r.ms / 1000).toFixed(1)} s`).join(', ');
    console.log(`${build} round ${round + 1} (load ${loadBefore}): web process after the copy and each re-run`
      + ` ${rss.map((x) => x.toFixed(0)).join(' ')} MB; ${ends}; last: ${runs.at(-1).lines.join(' | ')}`);
    if (runs.some((r) => r.title !== 'Done') || rss.length !== runs.length) throw new Error('a run did not end at "Done"');
    grown[i].push(rss.at(-1) - rss[1]);
  }
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
for (const [i, build] of builds.entries()) {
  const text = `${opts.reruns} re-runs of ${opts.files} files in the window`;
  console.log(`${build}: the web process after the last re-run holds ${median(grown[i]).toFixed(0)} MB more than after the first`);
  if (i === 0) measure(`window web process, ${text}: growth from the first re-run to the last`, median(grown[i]), 'MB', `${opts.reruns} re-runs`, 50);
}

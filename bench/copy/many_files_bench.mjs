// Many small files: a fresh copy of one ROM folder of COUNT files of 64 B through `quorvel
// --serve`, until on disk, against `cp -r` of the same folder followed by `sync -f` onto the same
// disk, in turns within each round (who goes first turns every round); with several counts, the
// largest count's time against 3.5 x the smallest's. With EARLIER_BUILD that build's job takes its
// turn too, with rows of its own. The source trees stay in WORK for the next run (1,000,000 files
// take about 4 GB and a few minutes to make). Each turn copies into a new folder, so that no
// removal of a copy (minutes for a million files on a busy disk) comes before a timed turn; they
// are all removed once a count's rounds are over. Heavy on the disk.
//   node bench/copy/many_files_bench.mjs [BUILD_DIR] [COUNTS=300000,1000000] [ROUNDS=1] [EARLIER_BUILD] [WORK]
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { buildInstallation, cached, figure, ipc, repo, startServe } from '../event_path/installation.mjs';
import { load, now, openJobStream, thousands } from './job.mjs';

const build = resolve(process.argv[2] ?? join(repo, 'build'));
const counts = (process.argv[3] ?? '300000,1000000').split(',').map(Number);
const rounds = Number(process.argv[4] ?? 1);
const earlier = process.argv[5] ? resolve(process.argv[5]) : null;
const work = resolve(process.argv[6] ?? join(process.env.TMPDIR ?? tmpdir(), 'quorvel-many-files'));
mkdirSync(work, { recursive: true });

const builds = [{ name: 'quorvel', dir: build }, ...(earlier ? [{ name: 'earlier build', dir: earlier }] : [])];
const remove = (dir) => execFileSync('rm', ['-rf', dir]);
const label = (count, who) => `fresh copy, ${thousands(count)} files of 64 B, until on disk${who === 'quorvel' ? '' : ` (${who})`}`;

// Per build, per count: the job's seconds of each round.
const times = new Map(builds.map((b) => [b.name, new Map()]));
for (const count of counts) {
  const base = cached(work, `many-${count}`, (b) => buildInstallation(b, count, 64));
  const source = join(base, 'Velarro');
  const roms = join(base, 'roms', 'Bulk');
  const cores = [];
  const copies = join(work, 'copies');
  remove(copies);
  mkdirSync(copies);
  try {
    for (const [i, b] of builds.entries()) {
      const core = await startServe(b.dir, work, `many-${i}`);
      cores.push({ ...b, core, stream: await openJobStream(core) });
      await ipc(core, 'cmd_scan_source', { source });
    }
    for (const c of cores) times.get(c.name).set(count, []);
    for (let r = 0; r < rounds; r++) {
      const turns = [{ name: 'cp' }, ...cores];
      for (let k = 0; k < r % turns.length; k++) turns.push(turns.shift());
      const took = {};
      const loadBefore = load();
      for (const t of turns) {
        const dest = join(copies, `${r}-${t.name}`);
        execFileSync('sync');
        mkdirSync(dest);
        if (t.name === 'cp') {
          const t0 = now();
          execFileSync('sh', ['-c', `cp -r '${roms}' '${join(dest, 'cp')}' && sync -f '${join(dest, 'cp')}'`]);
          took.cp = now() - t0;
        } else {
          const job = await t.stream.copy(source, dest);
          took[t.name] = job.seconds;
          const f = job.finished;
          if (f.error_count > 0 || f.copied_files < count) {
            console.error(`${t.name}: copied ${f.copied_files} of ${job.started.total_files}, ${f.error_count} errors; first: ${job.firstError}`);
          }
        }
      }
      for (const c of cores) {
        times.get(c.name).get(count).push(took[c.name]);
        console.log(`${thousands(count)} files of 64 B, round ${r + 1}: ${c.name} ${took[c.name].toFixed(2)} s, ` +
          `cp -r + sync -f ${took.cp.toFixed(2)} s, ratio ${(took[c.name] / took.cp).toFixed(2)} (target <= 1.0; load ${loadBefore} before the round)`);
        figure(label(count, c.name), took[c.name], 'cp -r + sync -f', took.cp, 1.0);
      }
    }
  } finally {
    for (const c of cores) {
      c.stream.close();
      c.core.stop();
    }
    remove(copies);
  }
}
// The largest count against the smallest: round by round, a job's time against 3.5 x (the ratio's target).
if (counts.length > 1) {
  const [small, large] = [Math.min(...counts), Math.max(...counts)];
  for (const [name, byCount] of times) {
    byCount.get(large).forEach((t, r) => {
      const t0 = byCount.get(small)[r];
      console.log(`${name}: ${thousands(large)} files ${t.toFixed(2)} s against ${thousands(small)} files ${t0.toFixed(2)} s: ` +
        `${(t / t0).toFixed(2)} x (target <= ${(3.5).toFixed(1)} x)`);
      figure(`fresh copy, ${thousands(large)} files of 64 B against ${thousands(small)}${name === 'quorvel' ? '' : ` (${name})`}`,
        t, `${thousands(small)} files`, t0, 3.5);
    });
  }
}

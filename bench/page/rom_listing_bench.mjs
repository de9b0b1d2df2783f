// The ROM picker's listing alone through the loopback host: POST /ipc cmd_list_rom_entities for
// the wheel "Bulk" of the page bench's installation (large_installation.mjs: WHEELS wheels, Bulk
// with FILES entries), timed from the request to the whole reply read, ROUNDS calls after one
// warm-up. Several builds are measured in turns, round by round, so that a busy machine weighs
// on each alike; the replies must be the same text in every build.
//   node bench/page/rom_listing_bench.mjs [--wheels N] [--files N] [--rounds N] BUILD_DIR...
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { ipc, repo, startServe } from '../event_path/installation.mjs';
import { buildLargeInstallation } from './large_installation.mjs';

const opts = { wheels: 2000, files: 20000, rounds: 9 };
const builds = [];
for (let i = 2; i < process.argv.length; i++) {
  const m = /^--(wheels|files|rounds)$/.exec(process.argv[i]);
  if (m) opts[m[1]] = Number(process.argv[++i]);
  else builds.push(resolve(process.argv[i]));
}
if (builds.length === 0) builds.push(join(repo, 'build'));

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const base = mkdtempSync(join(tmpdir(), 'quorvel-rom-listing-'));
const cores = [];
try {
  const made = buildLargeInstallation(base, opts.wheels, opts.files);
  const args = { source: made.root, wheel: made.bulk };
  const texts = [];
  for (const [i, build] of builds.entries()) {
    const core = await startServe(build, base, `listing-${i}`);
    cores.push(core);
    texts.push(await ipc(core, 'cmd_list_rom_entities', args));
  }
  const sameText = texts.every((t) => t === texts[0]);
  const times = builds.map(() => []);
  for (let r = 0; r < opts.rounds; r++)
    for (const [i, core] of cores.entries()) {
      const t0 = performance.now();
      await ipc(core, 'cmd_list_rom_entities', args);
      times[i].push(performance.now() - t0);
    }
  console.log(`cmd_list_rom_entities, ${opts.files} entries, reply ${texts[0].length} bytes; load ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
  for (const [i, build] of builds.entries())
    console.log(`${build}: median ${median(times[i]).toFixed(1)} ms, min ${Math.min(...times[i]).toFixed(1)}  (${times[i].map((x) => x.toFixed(0)).join(' ')})`);
  if (!sameText) {
    console.log('the replies differ between the builds');
    process.exitCode = 1;
  }
} finally {
  for (const c of cores) c.stop();
  rmSync(base, { recursive: true, force: true });
}

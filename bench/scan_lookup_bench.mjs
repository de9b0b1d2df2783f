// The scan of a 400-wheel installation through the loopback host, this build against an
// earlier one (the anchor), in turns round by round so that a busy machine weighs on both
// alike (the order of the builds reversed every round): once with every name spelled exactly
// (the replies must be the same text in both builds), once with one wheel in ten drifted in
// letter case (its media folder, its settings file and its ROM folder named otherwise), which
// only this build finds. Prints the medians and a "figure" line for bench/run_all.sh: this
// build's exact scan against the anchor's, <= 1.1 x.
//   node bench/scan_lookup_bench.mjs [--wheels N] [--rounds N] BUILD_DIR ANCHOR_BUILD_DIR
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { ipc, startServe } from './event_path/installation.mjs';

const opts = { wheels: 400, rounds: 3 };
const builds = [];
for (let i = 2; i < process.argv.length; i++) {
  const m = /^--(wheels|rounds)$/.exec(process.argv[i]);
  if (m) opts[m[1]] = Number(process.argv[++i]);
  else builds.push(resolve(process.argv[i]));
}
if (builds.length !== 2) {
  console.error('usage: node bench/scan_lookup_bench.mjs [--wheels N] [--rounds N] BUILD_DIR ANCHOR_BUILD_DIR');
  process.exit(2);
}

const put = (path, size) => {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, typeof size === 'string' ? size : 'q'.repeat(size));
};
const flip = (name, i) => (i % 2 ? name.toUpperCase() : name.toLowerCase());

// Velarro/ with `wheels` wheels: media (three categories of 12 files), a settings file naming
// ..\Roms\<wheel>, a ROM folder of 40 files; with `drift`, every tenth wheel drifted.
function installation(base, wheels, drift) {
  const root = join(base, 'Velarro');
  const names = Array.from({ length: wheels }, (_, i) => `System ${String(i).padStart(3, '0')}`);
  put(join(root, 'Databases/Main Menu/Main Menu.xml'),
    `<?xml version="1.0"?>\n<menu>\n${names.map((n) => `  <game name="${n}"/>`).join('\n')}\n</menu>\n`);
  names.forEach((name, i) => {
    const drifted = drift && i % 10 === 0;
    const spelled = drifted ? flip(name, i) : name;
    for (const [folder, ext] of [['Images/Wheel', 'png'], ['Video', 'mp4'], ['Images/Artwork1', 'png']])
      for (let k = 0; k < 12; k++) put(join(root, 'Media', spelled, folder, `Game ${k}.${ext}`), 600 + k);
    put(join(root, 'Settings', `${spelled}.ini`), `[exe info]\nrompath=..\\Roms\\${drifted ? flip(name, i + 1) : name}\nromextension=zip\n`);
    for (let k = 0; k < 40; k++) put(join(base, 'Roms', name, `Game ${k}.zip`), 900 + k);
  });
  return root;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const base = mkdtempSync(join(tmpdir(), 'quorvel-scan-lookup-'));
const cores = [];
try {
  const exact = installation(join(base, 'exact'), opts.wheels, false);
  const drifted = installation(join(base, 'drifted'), opts.wheels, true);
  for (const [i, build] of builds.entries()) cores.push(await startServe(build, base, `scan-${i}`));
  const times = { exact: builds.map(() => []), drifted: builds.map(() => []) };
  const replies = { exact: [], drifted: [] };
  for (const [i, core] of cores.entries()) {
    // Warm-up, and the replies to compare.
    replies.exact[i] = await ipc(core, 'cmd_scan_source', { source: exact });
    replies.drifted[i] = await ipc(core, 'cmd_scan_source', { source: drifted });
  }
  for (let r = 0; r < opts.rounds; r++)
    for (const tree of ['exact', 'drifted'])
      // Each round reverses the order of the builds, so that neither always runs first.
      for (const i of r % 2 ? [...cores.keys()].reverse() : [...cores.keys()]) {
        const core = cores[i];
        const t0 = performance.now();
        await ipc(core, 'cmd_scan_source', { source: tree === 'exact' ? exact : drifted });
        times[tree][i].push((performance.now() - t0) / 1000);
      }
  const found = (text) => JSON.parse(text).wheels.filter((w) => w.has_media_folder && w.rom_paths.length > 0).length;
  console.log(`cmd_scan_source, ${opts.wheels} wheels; load ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
  for (const tree of ['exact', 'drifted'])
    for (const [i, build] of builds.entries())
      console.log(`${tree.padEnd(7)} ${build}: median ${median(times[tree][i]).toFixed(3)} s (${times[tree][i].map((x) => x.toFixed(3)).join(' ')}), wheels with media and ROMs ${found(replies[tree][i])}`);
  console.log(`figure\tscan ${opts.wheels} wheels (vs the anchor build)\t${median(times.exact[0]).toFixed(4)}\tanchor scan\t${median(times.exact[1]).toFixed(4)}\t1.1`);
  if (replies.exact[0] !== replies.exact[1]) {
    console.log('the replies for the exactly spelled installation differ between the builds');
    process.exitCode = 1;
  }
} finally {
  for (const c of cores) c.stop();
  rmSync(base, { recursive: true, force: true });
}

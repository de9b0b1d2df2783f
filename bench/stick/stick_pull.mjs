// The stick pulled at four moments of a copy (early, at half the files, during the last files,
// right after the last "file" event) and plugged back while the job waits for it, through
// `quorvel --serve`: every file that a "file" event named is byte-identical to its source before
// any re-run, the job resumes and ends without a lost file, and one re-run leaves every file
// byte-identical and no temporary. As root; says why and exits 0 where refused; exits 1 when a
// check fails.
//   node bench/stick/stick_pull.mjs [BUILD_DIR] [FILES=200] [MIB=120] [KIND=ext4] [RATE=160M]
import { basename, join } from 'node:path';
import { ipc, selection, startServe } from '../event_path/installation.mjs';
import { buildStickInstallation, filesBelow, recordEvents, sameBytes, sleep, stick, stickScript } from './stick.mjs';

const { build, arg, base } = stickScript('stick-pull', 'stick pull');
const files = Number(arg(0, 200));
const mib = Number(arg(1, 120));
const kind = arg(2, 'ext4');
const rate = arg(3, '160M');
const { root, roms } = buildStickInstallation(base, files, mib);
const sourceOf = new Map(filesBelow(roms).map((f) => [basename(f), join(roms, f)]));

// Of the files below `dest`: those named in `paths` (all when null) that differ from their
// source, and the temporaries left.
function damage(dest, paths) {
  const present = filesBelow(dest);
  const temporaries = present.filter((f) => basename(f).startsWith('.qv')).length;
  const wanted = paths ?? present.map((f) => join(dest, f));
  let checked = 0;
  const damaged = [];
  for (const p of wanted) {
    const src = sourceOf.get(basename(p));
    if (!src) continue;
    checked++;
    let same = false;
    try {
      same = sameBytes(p, src);
    } catch {}
    if (!same) damaged.push(p);
  }
  return { checked, damaged, temporaries };
}

const moments = [
  ['early', (n) => Math.max(1, Math.round(n * 0.05))],
  ['half the files', (n) => Math.round(n * 0.5)],
  ['during the last files', (n) => Math.round(n * 0.9)],
  ['after the last ROM file\'s "file" event', (n) => n],
];
const only = process.env.QUORVEL_PULL_MOMENTS?.split(',').map(Number);
const say = (text) => process.stderr.write(`  ${text}\n`);
const core = await startServe(build, base, 'pull');
let failed = false;
const check = (ok, what) => {
  if (!ok) failed = true;
  return ok ? 'ok' : `FAILED (${what})`;
};
try {
  await ipc(core, 'cmd_scan_source', { source: root });
  for (const [i, [name, at]] of moments.entries()) {
    if (only && !only.includes(i)) continue;
    const s = stick(join(base, `stick-${kind}`));
    s.plug(kind, rate, Math.ceil(mib * 1.3) + 128);
    const dest = join(s.mnt, 'dest');
    try {
      const rec = recordEvents(core);
      await sleep(0.2);
      await ipc(core, 'cmd_start_copy', { selection: selection(root, dest), dest });
      const started = await rec.next((e) => e.kind === 'started', 0);
      const want = at(sourceOf.size);  // counted in ROM files, the plan's other files aside
      let seen = 0;
      await rec.next((e) => e.kind === 'file' && sourceOf.has(basename(e.path)) && ++seen >= want, 0);
      s.pull();
      say(`${name}: pulled`);
      const pulledAt = rec.events.length;
      const named = rec.events.filter((e) => e.kind === 'file').map((e) => e.path);
      // The job waits for the stick (or had ended already); it is plugged back within the wait.
      const waitOrEnd = await rec.next((e) => e.kind === 'device_wait' || e.kind === 'finished', 0, 120);
      say(`${name}: ${waitOrEnd.kind}`);
      await sleep(3);
      s.replug();
      say(`${name}: plugged back`);
      const finished = waitOrEnd.kind === 'finished' ? waitOrEnd : await rec.next((e) => e.kind === 'finished', pulledAt, 600);
      const errors = rec.events.filter((e) => e.kind === 'error').map((e) => e.error);
      rec.close();
      const before = damage(dest, named);
      const resumed = damage(dest, rec.events.filter((e) => e.kind === 'file').map((e) => e.path));

      say(`${name}: "finished" after the pull, cancelled=${finished.cancelled}`);
      const rerun = recordEvents(core);
      await sleep(0.2);
      await ipc(core, 'cmd_start_copy', { selection: selection(root, dest), dest });
      await rerun.next((e) => e.kind === 'finished', 0, 600);
      rerun.close();
      const after = damage(dest, null);
      console.log(
        `${kind} pulled ${name} (${named.length} "file" events before the pull; ` +
          `${waitOrEnd.kind === 'device_wait' ? 'the job waited' : 'the job had ended'}): ` +
          `named files byte-identical before any re-run: ${before.checked - before.damaged.length}/${before.checked} ` +
          `${check(before.damaged.length === 0, before.damaged.slice(0, 3).join(', '))}; ` +
          `job resumed to "finished" with cancelled=${finished.cancelled}, ${errors.length} errors ` +
          `${check(!finished.cancelled && errors.length === 0 && resumed.damaged.length === 0, errors.slice(0, 2).join(' | '))}; ` +
          `after one re-run: ${after.checked - after.damaged.length}/${after.checked} byte-identical, ` +
          `${after.temporaries} temporaries ${check(after.damaged.length === 0 && after.temporaries === 0 && after.checked === files, `${after.damaged.length} damaged`)}`,
      );
    } finally {
      s.unplug();
    }
  }
} finally {
  core.stop();
}
process.exit(failed ? 1 : 0);

// A stalled stick (nbdkit stopped with SIGSTOP for STALL seconds, default 30) in the middle of a
// copy through `quorvel --serve`, on ext4 and exFAT: how long `cmd_cancel_copy` and another
// command (`cmd_list_profiles`) take to answer during the stall, and how soon after the stick
// resumes the job ends ("finished" with cancelled=true; target: within 2 s). As root; says why
// and exits 0 where refused.
//   node bench/stick/stick_stall.mjs [BUILD_DIR] [STALL_S=30] [KINDS=ext4,exfat] [RATE=160M]
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ipc, selection, startServe } from '../event_path/installation.mjs';
import { buildStickInstallation, now, recordEvents, repoBuild, stick, stickRefused } from './stick.mjs';

const build = repoBuild(process.argv[2]);
const stallS = Number(process.argv[3] ?? 30);
const kinds = (process.argv[4] ?? 'ext4,exfat').split(',');
const rate = process.argv[5] ?? '160M';
const base = process.env.QUORVEL_BENCH_DIR ? join(process.env.QUORVEL_BENCH_DIR, 'stick-stall') : join(tmpdir(), 'quorvel-stick-stall');

const refused = stickRefused();
if (refused) {
  console.log(`stick stall skipped: ${refused}`);
  process.exit(0);
}
mkdirSync(base, { recursive: true });
const { root } = buildStickInstallation(base, 200, 300);
const sleep = (s) => new Promise((ok) => setTimeout(ok, s * 1000));
const timed = async (f) => {
  const t0 = now();
  await f();
  return now() - t0;
};

const core = await startServe(build, base, 'stall');
try {
  await ipc(core, 'cmd_scan_source', { source: root });
  for (const kind of kinds) {
    const s = stick(join(base, `stick-${kind}`));
    s.plug(kind, rate, 512);
    try {
      const rec = recordEvents(core);
      await sleep(0.2);
      const dest = join(s.mnt, 'dest');
      await ipc(core, 'cmd_start_copy', { selection: selection(root, dest), dest });
      let files = 0;
      await rec.next((e) => e.kind === 'file' && ++files >= 20, 0, 300);
      s.stall();
      await sleep(2);  // the job is now held up by the stick
      const other = await timed(() => ipc(core, 'cmd_list_profiles', {}));
      const cancel = await timed(() => ipc(core, 'cmd_cancel_copy', {}));
      const cancelledAt = now();
      await sleep(Math.max(0, stallS - 2));
      const before = rec.events.find((e) => e.kind === 'finished');
      s.resume();
      const resumedAt = now();
      const finished = before ?? (await rec.next((e) => e.kind === 'finished', 0, 300));
      rec.close();
      const after = finished.at - resumedAt;
      console.log(
        `${kind} stalled ${stallS} s: cmd_list_profiles answered in ${(other * 1000).toFixed(0)} ms, ` +
          `cmd_cancel_copy in ${(cancel * 1000).toFixed(0)} ms; "finished" (cancelled=${finished.cancelled}) ` +
          `${before ? `${(finished.at - cancelledAt).toFixed(2)} s after the cancel, during the stall` : `${after.toFixed(2)} s after the stick resumed`} ` +
          `(target <= 2 s), ${finished.copied_files} files copied`,
      );
    } finally {
      s.unplug();
    }
  }
} finally {
  core.stop();
}

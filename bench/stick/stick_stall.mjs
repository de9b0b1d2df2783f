// A stalled stick (nbdkit stopped with SIGSTOP for STALL seconds, default 30) under `quorvel
// --serve`, on ext4 and exFAT, twice for each:
// - a check of a folder on it (`cmd_get_dest_info`, with nothing of the stick cached, so that it
//   waits for the stick): how long it takes, and how long the calls made meanwhile take to answer
//   (`cmd_cancel_copy`, `cmd_list_profiles`, a check of another drive, an event subscription);
// - a copy onto it (at RATE): how long `cmd_cancel_copy` and `cmd_list_profiles` take to answer
//   during the stall, and how soon after the stick resumes the job ends ("finished" with
//   cancelled=true; target: within 2 s).
// As root; says why and exits 0 where refused.
//   node bench/stick/stick_stall.mjs [BUILD_DIR] [STALL_S=30] [KINDS=ext4,exfat] [RATE=160M]
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { ipc, selection, startServe } from '../event_path/installation.mjs';
import { buildStickInstallation, now, recordEvents, sleep, stick, stickScript, threadsWaitingOnADevice } from './stick.mjs';

const { build, arg, base } = stickScript('stick-stall', 'stick stall');
const stallS = Number(arg(0, 30));
const kinds = arg(1, 'ext4,exfat').split(',');
const rate = arg(2, '160M');
const { root } = buildStickInstallation(base, 200, 300);
const timed = async (f) => {
  const t0 = now();
  await f();
  return now() - t0;
};

// The stalled check and the calls made while it waits, in seconds.
async function stalledCheck(core, kind) {
  const s = stick(join(base, `check-${kind}`));
  s.plug(kind, 'full', 64, true);
  try {
    const folder = join(s.mnt, 'deep', 'er', 'still');
    mkdirSync(folder, { recursive: true });
    s.remount();  // nothing of it cached: the check reads the stick
    const waitingBefore = threadsWaitingOnADevice(core.pid);
    s.stall();
    const stalledAt = now();
    const resumed = sleep(stallS).then(() => {
      try {
        s.resume();
      } catch {}  // unplugged already, after a failure
    });
    const check = timed(() => ipc(core, 'cmd_get_dest_info', { dest: folder }));
    while (threadsWaitingOnADevice(core.pid) <= waitingBefore && now() - stalledAt < stallS / 2) await sleep(0.005);
    const row = {
      cancel: await timed(() => ipc(core, 'cmd_cancel_copy', {})),
      profiles: await timed(() => ipc(core, 'cmd_list_profiles', {})),
      other: await timed(() => ipc(core, 'cmd_get_dest_info', { dest: base })),
      listen: await timed(() => ipc(core, 'plugin:event|listen', { event: 'copy://progress', handler: 1 })),
    };
    row.check = await check;
    await resumed;
    return row;
  } finally {
    s.unplug();  // resumes it first
  }
}

// The copy held up by the stalled stick, cancelled during the stall.
async function stalledCopy(core, kind) {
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
      `${kind} copy, stalled ${stallS} s: cmd_list_profiles answered in ${(other * 1000).toFixed(0)} ms, ` +
        `cmd_cancel_copy in ${(cancel * 1000).toFixed(0)} ms; "finished" (cancelled=${finished.cancelled}) ` +
        `${before ? `${(finished.at - cancelledAt).toFixed(2)} s after the cancel, during the stall` : `${after.toFixed(2)} s after the stick resumed`} ` +
        `(target <= 2 s), ${finished.copied_files} files copied`,
    );
  } finally {
    s.unplug();  // resumes it first
  }
}

const core = await startServe(build, base, 'stall');
try {
  await ipc(core, 'cmd_scan_source', { source: root });
  const rows = [];
  for (const kind of kinds) rows.push([kind, await stalledCheck(core, kind)]);
  console.log(`a check of a folder on the stick stalled ${stallS} s, and the calls meanwhile (seconds)`);
  console.log(`${'format'.padEnd(8)}${'stalled check'.padStart(15)}${'cancel'.padStart(10)}${'profiles'.padStart(10)}${'other check'.padStart(13)}${'listen'.padStart(10)}`);
  for (const [kind, r] of rows) {
    const cells = [[r.check, 15], [r.cancel, 10], [r.profiles, 10], [r.other, 13], [r.listen, 10]];
    console.log(kind.padEnd(8) + cells.map(([v, w]) => v.toFixed(3).padStart(w)).join(''));
  }
  for (const kind of kinds) await stalledCopy(core, kind);
} finally {
  core.stop();
}

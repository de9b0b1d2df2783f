// Progress that follows a slow stick: copies FILES files of MIB MiB (default 541, 800) onto an
// emulated stick (stick.sh: ext4 and exFAT, at 20 and 10 MB/s) through `quorvel --serve`, and
// prints for each: the lag from the last "file" event to "finished" (target 2 s), the longest
// time without a "file" event while the copy moves, from "started" to the last one (target 1 s),
// the share of the bytes on
// the stick (from /sys/block/loopN/stat) when the events' `bytes_done` reached 50 % and 100 %,
// and the job's time against `cp -r` + `sync -f` of the same files onto a fresh stick and
// against the physical limit, bytes ÷ rate. As root; says why and exits 0 where refused.
//   node bench/stick/stick_bench.mjs [BUILD_DIR] [FILES] [MIB] [KINDS=ext4,exfat] [RATES=160M,80M]
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { ipc, measure, selection, startServe } from '../event_path/installation.mjs';
import { buildStickInstallation, now, recordEvents, sleep, stick, stickScript } from './stick.mjs';

const { build, arg, base } = stickScript('stick', 'stick bench');
const files = Number(arg(0, 541));
const mib = Number(arg(1, 800));
const kinds = arg(2, 'ext4,exfat').split(',');
const rates = arg(3, '160M,80M').split(',');
const { root } = buildStickInstallation(base, files, mib);
const bitsPerSecond = (rate) => Number(rate.replace(/[MG]$/, '')) * (rate.endsWith('G') ? 1e9 : 1e6);
const stickMib = Math.ceil(mib * 1.25) + 128;

const core = await startServe(build, base, 'stick');
const rows = [];
try {
  await ipc(core, 'cmd_scan_source', { source: root });
  for (const kind of kinds) {
    for (const rate of rates) {
      const s = stick(join(base, `stick-${kind}`));
      s.plug(kind, rate, stickMib);
      let r;
      try {
        const w0 = s.written();
        const rec = recordEvents(core, () => s.written() - w0);
        await sleep(0.2);  // the stream is open before the job starts
        const t0 = now();
        await ipc(core, 'cmd_start_copy', { selection: selection(root, join(s.mnt, 'dest')), dest: join(s.mnt, 'dest') });
        const finished = await rec.next((e) => e.kind === 'finished', 0);
        rec.close();
        const fileEvents = rec.events.filter((e) => e.kind === 'file');
        const last = fileEvents[fileEvents.length - 1];
        const total = last.bytes_done;
        const half = fileEvents.find((e) => e.bytes_done >= total / 2);
        const moving = [rec.events.find((e) => e.kind === 'started'), ...fileEvents];
        r = {
          kind,
          rate,
          job: finished.at - t0,
          lag: finished.at - last.at,
          gap: Math.max(...moving.slice(1).map((e, i) => e.at - moving[i].at)),
          // Where the longest gap began, in seconds since the call.
          gapFrom: moving.slice(1).reduce((b, e, i) => (e.at - moving[i].at > b.g ? { g: e.at - moving[i].at, from: moving[i].at - t0 } : b), { g: -1, from: 0 }).from,
          half: half.sample / half.bytes_done,
          full: last.sample / last.bytes_done,
          errors: finished.error_count,
          bytes: total,
        };
      } finally {
        s.unplug();
      }
      // The anchor on a fresh stick of the same kind and rate.
      s.plug(kind, rate, stickMib);
      try {
        const t0 = now();
        execFileSync('sh', ['-c', `cp -r '${join(base, 'roms')}' '${join(s.mnt, 'cp')}' && cp -r '${root}' '${join(s.mnt, 'cp')}' && sync -f '${join(s.mnt, 'cp')}'`]);
        r.cp = now() - t0;
      } finally {
        s.unplug();
      }
      r.limit = r.bytes / (bitsPerSecond(rate) / 8);
      rows.push(r);
      console.log(
        `${kind.padEnd(5)} ${rate.padStart(5)} (${(bitsPerSecond(rate) / 8e6).toFixed(0)} MB/s): ` +
          `last "file" -> "finished" ${r.lag.toFixed(2)} s; longest gap between "file" events ${r.gap.toFixed(2)} s (from ${r.gapFrom.toFixed(1)} s); on the stick at 50 % of bytes_done ${(r.half * 100).toFixed(0)} %, ` +
          `at 100 % ${(r.full * 100).toFixed(0)} %; job ${r.job.toFixed(1)} s, cp -r + sync -f ${r.cp.toFixed(1)} s ` +
          `(ratio ${(r.job / r.cp).toFixed(2)}), bytes / rate ${r.limit.toFixed(1)} s (ratio ${(r.job / r.limit).toFixed(2)}); ` +
          `${r.errors} errors`,
      );
    }
  }
} finally {
  core.stop();
}
for (const r of rows) {
  console.log(['figure', `stick ${r.kind} ${r.rate}: job vs bytes / rate`, r.job.toFixed(4), 'bytes / rate', r.limit.toFixed(4), 1.1].join('\t'));
  measure(`stick ${r.kind} ${r.rate}: longest gap between "file" events`, r.gap, 's', 'while the copy moves', 1);
  measure(`stick ${r.kind} ${r.rate}: "finished" after the last "file"`, r.lag, 's', '-', 2);
}

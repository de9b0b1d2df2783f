// A stick whose writes fail now and then: an emulated stick (stick.sh) that fails WRITE_ERRORS of
// its writes with EIO (nbdkit's error filter), a fresh copy of FILES files of MIB MiB onto it
// through `quorvel --serve`, then RERUNS re-runs onto the same stick. After each run the stick is
// ejected (unmounted, written out) and served again without errors, and every ROM file on it is
// compared with its source byte by byte: the files that this run reported copied ("file" events)
// that differ from their source (target 0), the files it skipped, the files at their final names
// that differ, those missing, the temporaries left and the run's errors. As root; says why and exits 0 where refused.
//   node bench/stick/stick_failing.mjs [BUILD_DIR] [FILES=400] [MIB=200] [KIND=exfat] [WRITE_ERRORS=0.5%] [RERUNS=3] [RATE=full]
import { statSync } from 'node:fs';
import { basename, join } from 'node:path';
import { ipc, measure, selection, startServe } from '../event_path/installation.mjs';
import { buildStickInstallation, filesBelow, recordEvents, sameBytes, sleep, stick, stickScript } from './stick.mjs';

const { build, arg, base } = stickScript('stick-failing', 'failing stick');
const files = Number(arg(0, 400));
const mib = Number(arg(1, 200));
const kind = arg(2, 'exfat');
const writeErrors = arg(3, '0.5%');
const reruns = Number(arg(4, 3));
const rate = arg(5, 'full');
const { root, roms } = buildStickInstallation(base, files, mib);
const sourceOf = new Map(filesBelow(roms).map((f) => [basename(f), join(roms, f)]));
const differs = (p) => {
  try {
    return !sameBytes(p, sourceOf.get(basename(p)));
  } catch {
    return true;  // unreadable counts as damaged
  }
};

// The job, or its cancel when it has not ended within `limitS` (a stick driver that gave up).
async function copyJob(core, dest, limitS) {
  const rec = recordEvents(core);
  await sleep(0.2);  // the stream is open before the job starts
  await ipc(core, 'cmd_start_copy', { selection: selection(root, dest), dest });
  let finished = await rec.next((e) => e.kind === 'finished', 0, limitS).catch(() => null);
  const cancelled = !finished;
  if (cancelled) {
    await ipc(core, 'cmd_cancel_copy', {});
    finished = await rec.next((e) => e.kind === 'finished', 0, 120);
  }
  rec.close();
  return { events: rec.events, finished, cancelledByBench: cancelled };
}

const s = stick(join(base, `stick-${kind}`));
const core = await startServe(build, base, 'failing');
const rows = [];
try {
  await ipc(core, 'cmd_scan_source', { source: root });
  const dest = join(s.mnt, 'dest');
  for (let run = 0; run <= reruns; run++) {
    if (run === 0) s.plug(kind, rate, Math.ceil(mib * 1.3) + 128, false, writeErrors);
    else s.replug(writeErrors);
    const job = await copyJob(core, dest, 600);
    try {
      s.eject();
    } catch (e) {
      process.stderr.write(`  the eject failed (${e.message.split('\n')[0]}); pulled instead\n`);
      s.unplug();
    }
    // The stick as it is, read afresh with nothing cached and nothing failing.
    s.replug();
    const reported = job.events.filter((e) => e.kind === 'file' && sourceOf.has(basename(e.path))).map((e) => e.path);
    const present = filesBelow(dest).map((f) => join(dest, f));
    const atFinal = present.filter((p) => sourceOf.has(basename(p)));
    const reportedBad = reported.filter(differs);
    // Of a damaged file: its name, and whether its length is the source's (what a re-run's skip trusts).
    const lengthOf = (p) => {
      try {
        return statSync(p).size === statSync(sourceOf.get(basename(p))).size ? 'same length' : 'other length';
      } catch {
        return 'unreadable';
      }
    };
    // Of a damaged file at its final name: what this run said of it.
    const saidOf = (p) => {
      const e = job.events.find((x) => x.path === p && ['file', 'skipped', 'error'].includes(x.kind));
      return e ? (e.kind === 'file' ? 'reported copied' : e.kind) : 'no event';
    };
    const row = {
      run,
      reported: reported.length,
      reportedBad: reportedBad.length,
      examples: reportedBad.slice(0, 3).map((p) => `${basename(p)} (${lengthOf(p)})`),
      skipped: job.events.filter((e) => e.kind === 'skipped').length,
      finalBad: atFinal.filter(differs).length,
      finalExamples: atFinal.filter(differs).slice(0, 3).map((p) => `${basename(p)} (${lengthOf(p)}, ${saidOf(p)})`),
      missing: sourceOf.size - new Set(atFinal.map((p) => basename(p))).size,
      temporaries: present.filter((p) => basename(p).startsWith('.qv')).length,
      errors: job.finished.error_count,
      firstError: job.events.find((e) => e.kind === 'error')?.error,
      cancelledByBench: job.cancelledByBench,
    };
    s.eject();
    rows.push(row);
    console.log(
      `${kind}, ${writeErrors} of writes failing, ${run === 0 ? 'fresh copy' : `re-run ${run}`}: ` +
        `${row.reported} files reported copied, ${row.reportedBad} of them differ from their source (target 0` +
        `${row.examples.length ? `; ${row.examples.join(', ')}` : ''}); ` +
        `${row.skipped} skipped; at their final names ${row.finalBad} differ` +
        `${row.finalExamples.length ? ` (${row.finalExamples.join(', ')})` : ''}, ${row.missing} missing; ${row.temporaries} temporaries; ` +
        `${row.errors} errors${row.firstError ? ` (first: ${row.firstError})` : ''}` +
        `${row.cancelledByBench ? '; the job did not end within 600 s and was cancelled' : ''}`,
    );
  }
} finally {
  core.stop();
  s.unplug();
}
for (const r of rows) {
  const what = r.run === 0 ? 'fresh copy' : `re-run ${r.run}`;
  measure(`failing ${kind} stick (${writeErrors} of writes), ${what}: reported copied but differ`, r.reportedBad, 'files',
    `${r.reported} reported, ${r.finalBad} differ at final names`, 0);
}

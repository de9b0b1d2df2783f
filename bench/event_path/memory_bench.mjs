// The host's memory at scale, measured from outside through `quorvel --serve`, for this build
// and, with --anchor, an earlier one on the same installation:
//  - memory that goes back: one host scans one installation (one wheel, a ROM folder of FILES
//    one-byte files) SCANS times; its resident size after each scan, and how much more it holds
//    after the last than after the first (target <= 30 MB);
//  - with --peaks, in hosts of their own: the scan's peak, and the ROM listing's peak above what
//    the host held before it, against the size of its reply (target <= 2 x). The copy's and the
//    re-run's peaks are core_scale_bench.mjs's.
// The installation is generated once under WORK (default $TMPDIR/quorvel-core-scale), shared
// with core_scale_bench.mjs.
//   node bench/event_path/memory_bench.mjs [--anchor BUILD] [--peaks] BUILD_DIR FILES SCANS [WORK]
import { readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { buildInstallation, cached, ipc, measure, startServe, vmHWM } from './installation.mjs';

const args = process.argv.slice(2);
let anchor = null;
let peaks = false;
const rest = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--anchor') anchor = resolve(args[++i]);
  else if (args[i] === '--peaks') peaks = true;
  else rest.push(args[i]);
}
if (rest.length < 3) {
  console.error('usage: node bench/event_path/memory_bench.mjs [--anchor BUILD] [--peaks] BUILD_DIR FILES SCANS [WORK]');
  process.exit(2);
}
const build = resolve(rest[0]);
const files = Number(rest[1]);
const scans = Number(rest[2]);
const work = resolve(rest[3] ?? join(process.env.TMPDIR ?? tmpdir(), 'quorvel-core-scale'));
const count = files.toLocaleString('en-US');

const status = (pid, field) => Number(new RegExp(`^${field}:\\s+(\\d+) kB$`, 'm').exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
// The peak (VmHWM) starts again from what the process holds now.
const resetPeak = (pid) => writeFileSync(`/proc/${pid}/clear_refs`, '5');

// The resident size once it holds still for a second (at most 15 s): a host hands memory back
// after its reply, which on a busy machine takes a moment.
async function settled(pid) {
  let last = status(pid, 'VmRSS');
  for (let still = 0, waited = 0; still < 4 && waited < 15000; waited += 250) {
    await new Promise((r) => setTimeout(r, 250));
    const now = status(pid, 'VmRSS');
    still = Math.abs(now - last) < 1 ? still + 1 : 0;
    last = now;
  }
  return last;
}

const bulk = cached(work, `bulk-${files}`, (base) => buildInstallation(base, files));
const source = join(bulk, 'Velarro');

// Resident MB after each of `scans` scans in one host.
async function residentOverScans(which) {
  const core = await startServe(which, work, 'memory');
  try {
    const after = [];
    for (let i = 0; i < scans; i++) {
      await ipc(core, 'cmd_scan_source', { source });
      after.push(await settled(core.pid));
    }
    return after;
  } finally {
    core.stop();
  }
}

async function listingPeak(which) {
  const core = await startServe(which, work, 'listing');
  try {
    await ipc(core, 'cmd_scan_source', { source });
    const scan = vmHWM(core.pid);
    const before = await settled(core.pid);
    resetPeak(core.pid);
    const reply = await ipc(core, 'cmd_list_rom_entities', { source, wheel: 'Bulk' });
    const peak = vmHWM(core.pid);
    return { scan, before, peak, replyMB: Buffer.byteLength(reply) / (1024 * 1024) };
  } finally {
    core.stop();
  }
}

const mb = (x) => `${x.toFixed(0)}`;
const builds = anchor ? [build, anchor] : [build];
const series = [];
for (const which of builds) series.push(await residentOverScans(which));
console.log(`${scans} scans of one ROM folder of ${count} files in one host; load ${load()}`);
for (const [i, which] of builds.entries()) {
  const s = series[i];
  console.log(`  ${which}: resident after each scan ${s.map(mb).join(', ')} MB; last - first ${(s[s.length - 1] - s[0]).toFixed(1)} MB`);
}
const growth = (s) => s[s.length - 1] - s[0];
measure(`${scans} scans, ${count} files: resident after the last above the first`, growth(series[0]), 'MB',
  anchor ? `before ${growth(series[1]).toFixed(1)} MB` : '-', 30);

if (peaks) {
  const got = [];
  for (const which of builds) got.push(await listingPeak(which));
  for (const [i, which] of builds.entries()) {
    const p = got[i];
    console.log(`  ${which}: scan peak ${mb(p.scan)} MB; ROM listing: reply ${p.replyMB.toFixed(1)} MB, resident before ${mb(p.before)} MB,`
      + ` peak ${mb(p.peak)} MB (${((p.peak - p.before) / p.replyMB).toFixed(2)} x the reply above what it held)`);
  }
  const ratio = (p) => (p.peak - p.before) / p.replyMB;
  measure(`scan, ${count} ROM files: peak memory`, got[0].scan, 'MB', anchor ? `before ${mb(got[1].scan)} MB` : '-', 200);
  measure(`ROM listing, ${count} entries: peak above the host's before it, per reply byte`, ratio(got[0]), 'x',
    anchor ? `before ${ratio(got[1]).toFixed(2)} x` : '-', 2);
}

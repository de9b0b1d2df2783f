// The core at scale, measured from outside through `quorvel --serve` with the event stream read
// as the page reads it:
//  - memory: one wheel with a ROM folder of FILES one-byte files (default 300,000): the peak
//    resident size (VmHWM) of a process that scanned and then copied it fresh, and of another
//    that scanned and re-ran the same copy (every file skipped); the scan alone for reference;
//  - the command thread: WHEELS wheels (default 20,000), each with a settings file, a wheel
//    image and a one-file ROM folder, all ticked: how long cmd_start_copy takes to answer, fresh
//    and re-run, and the longest any other inline command (cmd_list_profiles, sent every 10 ms
//    meanwhile) waits for its reply.
// The generated installations stay in WORK (default $TMPDIR/quorvel-core-scale) for the next run.
// FILES or WHEELS 0 leaves that half out.
//   node bench/event_path/core_scale_bench.mjs [BUILD_DIR] [FILES] [WHEELS] [WORK]
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { buildInstallation, cached, ipc, measure, openEvents, repo, selection, startServe, vmHWM } from './installation.mjs';

const build = resolve(process.argv[2] ?? join(repo, 'build'));
const files = Number(process.argv[3] ?? 300000);
const wheels = Number(process.argv[4] ?? 20000);
const work = resolve(process.argv[5] ?? join(process.env.TMPDIR ?? tmpdir(), 'quorvel-core-scale'));

// A million files may take up to 200 MB; up to 300,000, 150.
const peakTarget = files > 300000 ? 200 : 150;
const now = () => performance.now() / 1000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function manyWheels(base, count) {
  const root = join(base, 'Velarro');
  const name = (i) => `Wheel${String(i).padStart(5, '0')}`;
  const put = (path, text) => {
    mkdirSync(join(path, '..'), { recursive: true });
    writeFileSync(path, text);
  };
  const menu = ['<menu>'];
  for (let i = 0; i < count; i++) menu.push(`  <game name="${name(i)}"/>`);
  menu.push('</menu>', '');
  put(join(root, 'Databases', 'Main Menu', 'Main Menu.xml'), menu.join('\n'));
  for (let i = 0; i < count; i++) {
    const w = name(i);
    const roms = join(base, 'roms', w);
    put(join(root, 'Settings', `${w}.ini`), `[exe info]\r\nrompath=${roms}\r\nromextension=zip\r\n`);
    put(join(root, 'Media', w, 'Images', 'Wheel', `${w}.png`), 'png');
    put(join(roms, `${w}.zip`), 'r');
  }
  return root;
}

// One process: scan, then copy into `dest`; the peaks after the scan and after "finished".
async function copyPeaks(source, dest, name) {
  const core = await startServe(build, work, name);
  const stream = await openEvents(core);
  try {
    await ipc(core, 'cmd_scan_source', { source });
    const scan = vmHWM(core.pid);
    const finished = stream.nextFinished();
    await ipc(core, 'cmd_start_copy', { selection: selection(source, dest), dest });
    const end = await finished;
    if (end.events < files) throw new Error(`only ${end.events} copy events`);
    return { scan, copy: vmHWM(core.pid) };
  } finally {
    stream.close();
    core.stop();
  }
}

// cmd_start_copy timed to its reply while cmd_list_profiles goes out every 10 ms; the longest
// probe is the worst wait of another command behind it (or behind the copy it started).
async function startLatency(core, stream, source, dest, sel) {
  const finished = stream.nextFinished();
  let answered = false;
  const probes = [];
  const probing = (async () => {
    await sleep(5);
    while (!answered) {
      const t0 = now();
      probes.push(ipc(core, 'cmd_list_profiles', {}).then(() => now() - t0));
      await sleep(10);
    }
  })();
  const t0 = now();
  await ipc(core, 'cmd_start_copy', { selection: sel, dest });
  const reply = now() - t0;
  // Probes go on a little into the copy, which must not hold the command thread either.
  await sleep(300);
  answered = true;
  await probing;
  const waits = await Promise.all(probes);
  await finished;
  return { reply, worstWait: Math.max(0, ...waits) };
}

async function commandThread(source, dest) {
  const core = await startServe(build, work, 'wheels');
  const stream = await openEvents(core);
  try {
    await ipc(core, 'cmd_scan_source', { source });
    const sel = selection(source, dest);
    sel.wheels = {};
    for (let i = 0; i < wheels; i++) sel.wheels[`Wheel${String(i).padStart(5, '0')}`] = { checked: true, media_overrides: {}, rom_overrides: {} };
    const fresh = await startLatency(core, stream, source, dest, sel);
    const rerun = await startLatency(core, stream, source, dest, sel);
    return { fresh, rerun };
  } finally {
    stream.close();
    core.stop();
  }
}

mkdirSync(work, { recursive: true });
if (files > 0) {
  const bulk = cached(work, `bulk-${files}`, (base) => buildInstallation(base, files));
  const dest = join(work, 'dest-bulk');
  rmSync(dest, { recursive: true, force: true });
  const fresh = await copyPeaks(join(bulk, 'Velarro'), dest, 'fresh');
  const rerun = await copyPeaks(join(bulk, 'Velarro'), dest, 'rerun');
  rmSync(dest, { recursive: true, force: true });
  console.log(`one wheel, ${files} ROM files: peak memory after the scan ${rerun.scan.toFixed(0)} MB,`
    + ` after a fresh copy ${fresh.copy.toFixed(0)} MB, after a re-run ${rerun.copy.toFixed(0)} MB (target <= ${peakTarget})`);
  const scanAlone = `scan alone ${rerun.scan.toFixed(0)} MB`;
  measure(`copy, ${files} ROM files: peak memory`, fresh.copy, 'MB', scanAlone, peakTarget);
  measure(`re-run, ${files} ROM files: peak memory`, rerun.copy, 'MB', scanAlone, peakTarget);
}
if (wheels > 0) {
  const many = cached(work, `wheels-${wheels}`, (base) => manyWheels(base, wheels));
  const dest = join(work, 'dest-wheels');
  rmSync(dest, { recursive: true, force: true });
  const { fresh, rerun } = await commandThread(join(many, 'Velarro'), dest);
  rmSync(dest, { recursive: true, force: true });
  const worst = Math.max(fresh.worstWait, rerun.worstWait);
  console.log(`${wheels} wheels: cmd_start_copy answers in ${fresh.reply.toFixed(3)} s, re-run ${rerun.reply.toFixed(3)} s`
    + ` (target <= 0.5); another command waits at most ${worst.toFixed(3)} s (target <= 0.1)`);
  measure(`${wheels} wheels: cmd_start_copy until it answers`, fresh.reply, 's', '-', 0.5);
  measure(`${wheels} wheels, re-run: cmd_start_copy until it answers`, rerun.reply, 's', '-', 0.5);
  measure(`${wheels} wheels: longest wait of another command meanwhile`, worst, 's', '-', 0.1);
}

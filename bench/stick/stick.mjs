// What the stick scripts share: the emulated stick (stick.sh) driven from node, their start
// (arguments, work folder, the skip where the stick is refused), a source installation of one
// wheel whose ROM folder holds many files of mixed sizes, the copy's event stream recorded with
// the time of each event and the bytes the stick had taken by then, and the threads of a process
// that wait on a device.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildWheel, copyEventStream } from '../event_path/installation.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const script = join(here, 'stick.sh');
export const now = () => performance.now() / 1000;
export const sleep = (s) => new Promise((ok) => setTimeout(ok, s * 1000));

/**
 * The stick in `dir`: plug, pull, replug, remount, stall, resume, bytes written, eject, unplug.
 * `writeErrors` (a share, "0.5%") serves a stick that fails that share of its writes.
 */
export function stick(dir) {
  const run = (args, writeErrors = '') =>
    execFileSync(script, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, STICK_WRITE_ERRORS: writeErrors } }).trim();
  return {
    dir,
    mnt: join(dir, 'mnt'),
    // `rate` "full": no limit; `direct`: looks after a remount reach the device (stick.sh plug).
    plug: (kind, rate, mib, direct = false, writeErrors = '') =>
      run(['plug', dir, kind, rate, String(mib), ...(direct ? ['direct'] : [])], writeErrors),
    pull: () => run(['pull', dir]),
    replug: (writeErrors = '') => run(['replug', dir], writeErrors),
    remount: () => run(['remount', dir]),
    stall: () => run(['stall', dir]),
    resume: () => run(['resume', dir]),
    eject: () => run(['eject', dir]),
    unplug: () => run(['unplug', dir]),
    // Bytes written to the loop device (from /sys/block/loopN/stat), read directly: cheap enough per event.
    written: () => {
      const dev = readFileSync(join(dir, 'loop'), 'utf8').trim().replace('/dev/', '');
      return Number(readFileSync(`/sys/block/${dev}/stat`, 'utf8').trim().split(/\s+/)[6]) * 512;
    },
  };
}

/** Why this machine cannot run the stick, or null when it can. */
export function stickRefused() {
  try {
    execFileSync(script, ['check'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    return null;
  } catch (e) {
    return (e.stdout || e.message).trim();
  }
}

/**
 * A stick script's start: where the stick is refused it says so (as `what` skipped) and exits 0;
 * else the build folder (the first argument), the script's other arguments by position with
 * their defaults (`arg(i, fallback)`), and its work folder `name` below QUORVEL_BENCH_DIR or the
 * temporary folder, made.
 */
export function stickScript(name, what) {
  const refused = stickRefused();
  if (refused) {
    console.log(`${what} skipped: ${refused}`);
    process.exit(0);
  }
  const base = process.env.QUORVEL_BENCH_DIR ? join(process.env.QUORVEL_BENCH_DIR, name) : join(tmpdir(), `quorvel-${name}`);
  mkdirSync(base, { recursive: true });
  return { build: repoBuild(process.argv[2]), arg: (i, fallback) => process.argv[3 + i] ?? fallback, base };
}

/** How many threads of process `pid` wait on a device: asleep uninterruptibly in the kernel, or
 * waiting for a FUSE driver's answer (which waits on the device). */
export function threadsWaitingOnADevice(pid) {
  let n = 0;
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
      const state = stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3);
      const wchan = readFileSync(`/proc/${pid}/task/${tid}/wchan`, 'utf8').trim();
      if (state === 'D' || wchan === 'request_wait_answer') n++;
    } catch {}  // a thread that ended meanwhile
  }
  return n;
}

// A small deterministic generator, so that the same sizes and bytes come back on every run.
function generator(seed) {
  let x = seed >>> 0;
  return () => {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x / 4294967296;
  };
}

/**
 * Velarro/ with the wheel "Bulk" whose ROM folder roms/Bulk/ holds `files` files of `mib` MiB
 * together, sizes from a few KiB to a few times the mean, under `base`; kept for the next run.
 */
export function buildStickInstallation(base, files, mib) {
  const root = join(base, 'Velarro');
  const roms = join(base, 'roms', 'Bulk');
  const marker = join(base, `made-${files}-${mib}`);
  if (existsSync(marker)) return { root, roms };
  execFileSync('rm', ['-rf', join(base, 'Velarro'), join(base, 'roms')]);
  buildWheel(base);
  const rand = generator(files * 7919 + mib);
  const weights = Array.from({ length: files }, () => 0.05 + rand() ** 3 * 4);
  const sum = weights.reduce((a, b) => a + b, 0);
  const block = Buffer.alloc(1 << 20);
  for (let i = 0; i < files; i++) {
    const size = Math.max(1, Math.round((weights[i] / sum) * mib * (1 << 20)));
    for (let j = 0; j < block.length; j += 4) block.writeUInt32LE((rand() * 4294967296) >>> 0, j);
    const data = Buffer.alloc(size);
    for (let at = 0; at < size; at += block.length) block.copy(data, at, 0, Math.min(block.length, size - at));
    data.writeUInt32LE(i, 0);  // no two files alike
    writeFileSync(join(roms, `rom${String(i).padStart(4, '0')}.zip`), data);
  }
  writeFileSync(marker, '');
  return { root, roms };
}

/** The copy events of `core` as they come: each with its arrival time and `sample()` taken then. */
export function recordEvents(core, sample = () => null) {
  const events = [];
  const waiters = [];
  const stream = copyEventStream(core, (data) => {
    const e = { ...JSON.parse(data), at: now(), sample: sample() };
    events.push(e);
    for (let i = waiters.length - 1; i >= 0; i--) {
      if (waiters[i].test(e)) {
        waiters[i].ok(e);
        waiters.splice(i, 1);
      }
    }
  });
  stream.opened.catch((e) => console.error(`the event stream failed: ${e.message}`));
  return {
    events,
    // The first event from now on (or already seen since `from`) for which `test` holds.
    next: (test, from = events.length, timeoutS = 1200) => {
      const seen = events.slice(from).find(test);
      if (seen) return Promise.resolve(seen);
      return new Promise((ok, fail) => {
        const w = { test, ok };
        waiters.push(w);
        setTimeout(() => fail(new Error('timed out waiting for a copy event')), timeoutS * 1000).unref();
      });
    },
    close: stream.close,
  };
}

/** Every file below `dir` as its path relative to it. */
export function filesBelow(dir) {
  const out = [];
  const walk = (d) => {
    for (const e of readdirSync(d, { withFileTypes: true })) {
      const p = join(d, e.name);
      if (e.isDirectory()) walk(p);
      else out.push(relative(dir, p));
    }
  };
  if (existsSync(dir)) walk(dir);
  return out;
}

export const sameBytes = (a, b) =>
  statSync(a).size === statSync(b).size &&
  createHash('sha256').update(readFileSync(a)).digest('hex') === createHash('sha256').update(readFileSync(b)).digest('hex');

export const repoBuild = (arg) => resolve(arg ?? join(here, '..', '..', 'build'));

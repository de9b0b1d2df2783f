// What the page-side benches share: the installation of one wheel with many one-byte ROM files,
// the selection that copies all of it, `quorvel --serve` started on a free port, its event stream
// and command calls, and Chromium.
import { spawn, spawnSync } from 'node:child_process';
import http from 'node:http';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const { chromium } = createRequire(join(repo, 'ui', 'package.json'))('playwright-core');

/** Velarro/ with the wheel "Bulk" and its empty ROM folder roms/Bulk/, under `base`: both paths. */
export function buildWheel(base) {
  const root = join(base, 'Velarro');
  const roms = join(base, 'roms', 'Bulk');
  const put = (path, text) => {
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, text);
  };
  put(join(root, 'Databases', 'Main Menu', 'Main Menu.xml'), '<menu>\n  <game name="Bulk"/>\n</menu>\n');
  put(join(root, 'Settings', 'Bulk.ini'), `[exe info]\r\nrompath=${roms}\r\nromextension=zip\r\n`);
  put(join(root, 'Media', 'Bulk', 'Images', 'Wheel', 'Bulk.png'), 'png');
  mkdirSync(roms, { recursive: true });
  return { root, roms };
}

/**
 * Velarro/ with the wheel "Bulk" and its ROM folder roms/Bulk/ of `files` files of `bytes` bytes
 * each (one byte by default; longer ones start with their own number, so no two are alike), under
 * `base`.
 */
export function buildInstallation(base, files, bytes = 1) {
  const { root, roms } = buildWheel(base);
  const fill = 'r'.repeat(bytes);
  for (let i = 0; i < files; i++) {
    const data = bytes === 1 ? fill : `${i} ${fill}`.slice(0, bytes);
    writeFileSync(join(roms, `rom${String(i).padStart(5, '0')}.zip`), data);
  }
  return root;
}

// An installation generated once per size under `work`: `make(base)` fills `base`, a marker
// says it is whole.
export function cached(work, name, make) {
  const base = join(work, name);
  if (!existsSync(join(base, '.complete'))) {
    rmSync(base, { recursive: true, force: true });
    mkdirSync(base, { recursive: true });
    make(base);
    writeFileSync(join(base, '.complete'), '');
  }
  return base;
}

/** A process's peak resident size in MB. */
export function vmHWM(pid) {
  const m = /^VmHWM:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return Number(m[1]) / 1024;
}

export function selection(source, dest) {
  return {
    schema: 2,
    source,
    destination: dest,
    options: { copy_empty_folders: false, min_wheel_media: false, min_main_menu_media: false, add_wheels: false, only_media_with_roms: false },
    global: { settings_ini: true, settings_android_dir: true, settings_windows_dir: true, settings_linux_dir: true, frontend_media: true, main_menu_media: true },
    wheels: { Bulk: { checked: true, media_overrides: {}, rom_overrides: {} } },
    rom_folder_sel: {},
  };
}

/**
 * `quorvel --serve` with its own APPDATA and TMPDIR under `base`; resolves once it listens.
 * `wrap` is a command that execs it in its place (`['prlimit', '--nofile=1024:1024', '--']`).
 */
export async function startServe(build, base, name, wrap = []) {
  const env = { ...process.env, APPDATA: join(base, `appdata-${name}`), TMPDIR: join(base, 'tmp') };
  mkdirSync(env.TMPDIR, { recursive: true });
  delete env.QUORVEL_TOKEN;
  const command = [...wrap, join(build, 'quorvel'), '--serve', '--port', '0'];
  const core = spawn(command[0], command.slice(1), { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const exited = new Promise((ok) => core.on('exit', (code, signal) => ok(signal ?? code)));
  const url = await new Promise((ok, fail) => {
    createInterface({ input: core.stdout }).on('line', (l) => {
      const m = /^listening on (\S+)$/.exec(l);
      if (m) ok(m[1]);
    });
    core.on('exit', (code) => fail(new Error(`quorvel --serve exited (${code})`)));
  });
  const parsed = new URL(url);
  return { url, origin: parsed.origin, token: parsed.searchParams.get('token'), pid: core.pid, exited, stop: () => core.kill('SIGTERM') };
}

/**
 * `script`'s `entry(...args)` in the real window (bench_window_page) with its own APPDATA and
 * TMPDIR under `base`: the JSON value its promise gave.
 */
export function runInWindow(build, base, appdata, script, entry, args) {
  const env = { ...process.env, APPDATA: join(base, appdata), TMPDIR: join(base, 'tmp') };
  mkdirSync(env.TMPDIR, { recursive: true });
  const r = spawnSync(join(build, 'bench', 'bench_window_page'), [script, entry, JSON.stringify(args)], {
    env,
    encoding: 'utf8',
    maxBuffer: 64 << 20,
  });
  const line = (r.stdout ?? '').trim().split('\n').pop();
  if (r.status !== 0 || !line) throw new Error(`bench_window_page failed (${r.status}): ${(r.stderr ?? '').slice(-2000)}`);
  return JSON.parse(line);
}

/**
 * `script`'s `entry(...args)` in the real window (bench_window_page) as a child process with
 * `env`: the child, and the JSON value its promise gave with what the child wrote to standard
 * error, once it has ended.
 */
export function spawnWindowPage(build, script, entry, args, env) {
  const child = spawn(join(build, 'bench', 'bench_window_page'), [script, entry, JSON.stringify(args)], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (d) => (stdout += d));
  child.stderr.on('data', (d) => (stderr += d));
  const ended = new Promise((ok, fail) => {
    child.on('exit', (code) => {
      const line = stdout.trim().split('\n').pop();
      if (code !== 0 || !line) return fail(new Error(`bench_window_page failed (${code}): ${stderr.slice(-2000)}`));
      const value = JSON.parse(line);
      if (value.error) return fail(new Error(`window: ${value.error}`));
      ok({ value, stderr });
    });
  });
  return { child, ended };
}

/** Debian's Chromium, headless, on a new empty profile; `close` removes the profile. */
export async function openChromium() {
  const profile = mkdtempSync(join(tmpdir(), 'quorvel-bench-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM_BIN ?? '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-quic'],
    viewport: { width: 1200, height: 800 },
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const close = async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return { page, close };
}

/** The host's copy events as they come, each one's data (its JSON text) given to `each`; `opened`
 * resolves once the stream answers. A frame may carry an "id:" line before its name. */
export function copyEventStream(core, each) {
  let tail = '';
  let req;
  const opened = new Promise((ok, fail) => {
    req = http.get(`${core.origin}/events`, { headers: { Authorization: `Bearer ${core.token}` } }, (res) => {
      if (res.statusCode !== 200) return fail(new Error(`GET /events: ${res.statusCode}`));
      res.setEncoding('utf8');
      res.on('data', (chunk) => {
        const blocks = (tail + chunk).split('\n\n');
        tail = blocks.pop();
        for (const b of blocks) {
          if (!/(^|\n)event: copy:\/\/progress\n/.test(b)) continue;
          const data = b.split('\n').find((l) => l.startsWith('data: '));
          if (data) each(data.slice(6));
        }
      });
      ok();
    });
    req.on('error', fail);
  });
  return { opened, close: () => req.destroy() };
}

// The event stream, read as it comes; `nextFinished` resolves at the next "finished" copy event,
// with its time in seconds (performance.now() / 1000), the number of copy events since the call
// and the event's payload.
export async function openEvents(core) {
  let waiting = null;
  let events = 0;
  const stream = copyEventStream(core, (data) => {
    events++;
    if (waiting && data.includes('"kind":"finished"')) {
      const w = waiting;
      waiting = null;
      w({ at: performance.now() / 1000, events, payload: JSON.parse(data) });
    }
  });
  await stream.opened;
  return {
    nextFinished: () => {
      events = 0;
      return new Promise((r) => (waiting = r));
    },
    close: stream.close,
  };
}

export async function ipc(core, cmd, args) {
  const res = await fetch(`${core.origin}/ipc`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${core.token}` },
    body: JSON.stringify({ cmd, args }),
  });
  const text = await res.text();
  if (res.status !== 200 || res.headers.get('X-Quorvel-Result') !== 'ok') throw new Error(`${cmd}: ${res.status} ${text.slice(0, 300)}`);
  return text;
}

/**
 * The page at `core.url` in `page`, ready to copy the wheel "Bulk": the source typed and scanned,
 * the destination typed and checked, the wheel ticked.
 */
export async function preparePage(page, core, source, dest) {
  await page.goto(core.url);
  const field = page.getByPlaceholder('(pick a Velarro folder, or type a path)');
  await field.fill(source);
  await field.press('Enter');
  await page.locator('.list .row[data-wheel="Bulk"]').waitFor();
  await page.locator('.overlay').waitFor({ state: 'detached' });
  const destField = page.getByPlaceholder('(pick destination, or type a path)');
  const answered = page.waitForResponse((r) => r.url().endsWith('/ipc') && (r.request().postData() ?? '').includes('cmd_get_dest_info'));
  await destField.fill(dest);
  await destField.press('Enter');
  await answered;
  await page.locator('.list .row[data-wheel="Bulk"] input[type=checkbox]').click();
}

/**
 * Clicks "Start Copy ▶" and waits, at most `limitMs`, for the dialog to end: the time taken in
 * the page from the click's capture listener to the first animation frame whose title is one of
 * `ends`, that title (null when none came in time) and the dialog's stats lines.
 */
export async function clickToEnd(page, limitMs, ends = ['Done']) {
  await page.evaluate(({ ends, limitMs }) => {
    const w = window;
    w.__benchStart = null;
    w.__benchEnd = new Promise((resolve) => {
      document.addEventListener(
        'click',
        (e) => {
          if (e.target.closest('button')?.textContent?.includes('Start Copy')) w.__benchStart = performance.now();
        },
        { capture: true, once: true },
      );
      const look = () => {
        const title = document.querySelector('.dlg h3')?.textContent ?? '';
        if (w.__benchStart != null && ends.includes(title)) resolve({ ms: performance.now() - w.__benchStart, title });
        else if (w.__benchStart != null && performance.now() - w.__benchStart > limitMs) resolve({ ms: NaN, title: null });
        else requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    });
  }, { ends, limitMs });
  await page.getByRole('button', { name: 'Start Copy ▶' }).click();
  // A page too busy to draw a frame does not answer either: the limit is kept here too.
  const late = new Promise((ok) => setTimeout(() => ok({ ms: NaN, title: null }), limitMs + 10_000));
  const { ms, title } = await Promise.race([page.evaluate(() => window.__benchEnd), late]);
  const stats = await Promise.race([page.locator('.dlg .stats > div').allTextContents(),
    new Promise((ok) => setTimeout(() => ok(['(the page did not answer)']), 10_000))]);
  return { ms, title, stats };
}

/** One line run_all.sh gathers: the work, Quorvel's seconds, the anchor and its seconds, the target ratio. */
export function figure(work, quorvel, anchorName, anchor, target) {
  console.log(['figure', work, quorvel.toFixed(4), anchorName, anchor.toFixed(4), target].join('\t'));
}

/** A figure with a target in its own unit (MB, runs): the work, the value, the unit, what it is of, the target. */
export function measure(work, value, unit, anchorText, target) {
  console.log(['measure', work, value.toFixed(3), unit, anchorText, target].join('\t'));
}

// What the page-side benches share: the installation of one wheel with many one-byte ROM files,
// the selection that copies all of it, `quorvel --serve` started on a free port, its event stream
// and command calls, and Chromium.
import { spawn, spawnSync } from 'node:child_process';
import http from 'node:http';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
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

/** Velarro/ with the wheel "Bulk" and its ROM folder roms/Bulk/ of `files` files, under `base`. */
export function buildInstallation(base, files) {
  const { root, roms } = buildWheel(base);
  for (let i = 0; i < files; i++) writeFileSync(join(roms, `rom${String(i).padStart(5, '0')}.zip`), 'r');
  return root;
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

/** `quorvel --serve` with its own APPDATA and TMPDIR under `base`; resolves once it listens. */
export async function startServe(build, base, name) {
  const env = { ...process.env, APPDATA: join(base, `appdata-${name}`), TMPDIR: join(base, 'tmp') };
  mkdirSync(env.TMPDIR, { recursive: true });
  delete env.QUORVEL_TOKEN;
  const core = spawn(join(build, 'quorvel'), ['--serve', '--port', '0'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const url = await new Promise((ok, fail) => {
    createInterface({ input: core.stdout }).on('line', (l) => {
      const m = /^listening on (\S+)$/.exec(l);
      if (m) ok(m[1]);
    });
    core.on('exit', (code) => fail(new Error(`quorvel --serve exited (${code})`)));
  });
  const parsed = new URL(url);
  return { url, origin: parsed.origin, token: parsed.searchParams.get('token'), pid: core.pid, stop: () => core.kill('SIGTERM') };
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

// The event stream, read as it comes; `nextFinished` resolves at the next "finished" copy event,
// with its time in seconds (performance.now() / 1000) and the number of copy events since the call.
export function openEvents(core) {
  let waiting = null;
  let events = 0;
  let tail = '';
  return new Promise((ok, fail) => {
    const req = http.get(`${core.origin}/events`, { headers: { Authorization: `Bearer ${core.token}` } }, (res) => {
      if (res.statusCode !== 200) return fail(new Error(`GET /events: ${res.statusCode}`));
      res.setEncoding('utf8');
      res.on('data', (chunk) => {
        const blocks = (tail + chunk).split('\n\n');
        tail = blocks.pop();
        for (const b of blocks) {
          if (!b.startsWith('event: copy://progress\n')) continue;
          events++;
          if (waiting && b.includes('"kind":"finished"')) {
            const w = waiting;
            waiting = null;
            w({ at: performance.now() / 1000, events });
          }
        }
      });
      ok({
        nextFinished: () => {
          events = 0;
          return new Promise((r) => (waiting = r));
        },
        close: () => req.destroy(),
      });
    });
    req.on('error', fail);
  });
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

/** One line run_all.sh gathers: the work, Quorvel's seconds, the anchor and its seconds, the target ratio. */
export function figure(work, quorvel, anchorName, anchor, target) {
  console.log(['figure', work, quorvel.toFixed(4), anchorName, anchor.toFixed(4), target].join('\t'));
}

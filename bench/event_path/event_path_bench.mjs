// How long the events of a copy take from the core to a listener of the page: the real window
// (bench_window_events, GTK + WebKitGTK) against Debian's Chromium through `quorvel --serve`, on
// the same installation of one wheel with FILES small ROM files (default 20,000). Each side copies
// fresh, then re-runs with every file skipped (FILES + 2 events).
//   xvfb-run -a node bench/event_path/event_path_bench.mjs [BUILD_DIR] [FILES]
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '..', '..');
const build = resolve(process.argv[2] ?? join(repo, 'build'));
const files = Number(process.argv[3] ?? 20000);
const pageRun = join(here, 'page_run.js');
const { chromium } = createRequire(join(repo, 'ui', 'package.json'))('playwright-core');

function buildInstallation(base) {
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
  for (let i = 0; i < files; i++) writeFileSync(join(roms, `rom${String(i).padStart(5, '0')}.zip`), 'r');
  return root;
}

function selection(source, dest) {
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

function windowRun(base, source, dest) {
  const env = { ...process.env, APPDATA: join(base, 'appdata-window'), TMPDIR: join(base, 'tmp') };
  const r = spawnSync(join(build, 'bench', 'bench_window_events'), [pageRun, source, dest, JSON.stringify(selection(source, dest))], {
    env,
    encoding: 'utf8',
    maxBuffer: 64 << 20,
  });
  const line = (r.stdout ?? '').trim().split('\n').pop();
  if (r.status !== 0 || !line) throw new Error(`bench_window_events failed (${r.status}): ${r.stderr.slice(-2000)}`);
  return JSON.parse(line);
}

async function chromiumRun(base, source, dest) {
  const env = { ...process.env, APPDATA: join(base, 'appdata-chromium'), TMPDIR: join(base, 'tmp') };
  const core = spawn(join(build, 'quorvel'), ['--serve', '--port', '0'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const url = await new Promise((ok, fail) => {
    createInterface({ input: core.stdout }).on('line', (l) => {
      const m = /^listening on (\S+)$/.exec(l);
      if (m) ok(m[1]);
    });
    core.on('exit', (code) => fail(new Error(`quorvel --serve exited (${code})`)));
  });
  const profile = mkdtempSync(join(tmpdir(), 'quorvel-bench-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM_BIN ?? '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-quic'],
    viewport: { width: 1200, height: 800 },
  });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(url);
    await page.waitForFunction(() => window.__QUORVEL__ != null);
    await page.addScriptTag({ path: pageRun });
    return await page.evaluate(([s, d, sel]) => quorvelEventPathRun(s, d, sel), [source, dest, selection(source, dest)]);
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
    core.kill('SIGTERM');
  }
}

function show(name, r) {
  if (r.error) throw new Error(`${name}: ${r.error}`);
  for (const [label, run] of [['fresh copy', r.fresh], ['re-run', r.rerun]]) {
    if (run.last?.kind !== 'finished') throw new Error(`${name} ${label}: the last event was not "finished"`);
    const perEvent = (run.ms * 1000) / run.events;
    console.log(
      `${name.padEnd(28)} ${label.padEnd(10)} ${String(run.events).padStart(6)} events in ${String(run.tasks).padStart(6)} page tasks` +
        `  ${run.ms.toFixed(0).padStart(6)} ms  ${perEvent.toFixed(1).padStart(6)} us/event`,
    );
  }
  return r.rerun.ms;
}

const base = mkdtempSync(join(tmpdir(), 'quorvel-event-path-'));
try {
  const source = buildInstallation(base);
  console.log(`one wheel, ${files} ROM files; start call to the "finished" event at a listener of the page`);
  const win = show('window (WebKitGTK)', windowRun(base, source, join(base, 'dest-window')));
  const web = show('Chromium via quorvel --serve', await chromiumRun(base, source, join(base, 'dest-chromium')));
  console.log(`re-run: window / Chromium = ${(win / web).toFixed(2)}`);
} finally {
  rmSync(base, { recursive: true, force: true });
}

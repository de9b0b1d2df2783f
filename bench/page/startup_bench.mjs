// Start-up alone in the real window, against a bare window: from the spawn of the runner to the
// end of the page's first frame that shows the main screen (page_steps.js watches for it). The
// runners take turns, ROUNDS times each (default 7):
// - bench_window_page: Quorvel's window host, core and embedded page (the product's start);
// - bench_bare_window: a bare GTK window of the same size with a WebKitGTK web view loading a
//   page of one <main><footer> from a custom scheme; what any such window costs on this machine.
// Prints each run's stages (the runner's own, then the page's navigation times) and the medians.
//   xvfb-run -a node bench/page/startup_bench.mjs [BUILD_DIR] [ROUNDS]
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { repo } from '../event_path/installation.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const build = resolve(process.argv[2] ?? join(repo, 'build'));
const rounds = Number(process.argv[3] ?? 7);
const runners = { quorvel: 'bench_window_page', bare: 'bench_bare_window' };

// Waits for page_steps.js's first-draw time and reports it with the document's navigation times.
const entry = `
async function quorvelStartup() {
  for (let i = 0; i < 500 && window.__quorvelDrawnAt == null; i++) await new Promise((r) => setTimeout(r, 10));
  const nav = performance.getEntriesByType('navigation')[0];
  const at = (ms) => (ms == null ? null : Math.round(performance.timeOrigin + ms));
  return { drawnAt: window.__quorvelDrawnAt ?? null,
    loadAt: { origin: performance.timeOrigin, response: at(nav?.responseEnd), interactive: at(nav?.domInteractive), loaded: at(nav?.loadEventEnd) } };
}`;

/** Runs `binary` to its end; resolves with the wall-clock time of its spawn and what it wrote. */
function run(binary, args, env) {
  return new Promise((ok, fail) => {
    const out = { spawnedAt: performance.timeOrigin + performance.now(), stdout: '', stderr: '' };
    const child = spawn(binary, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    for (const s of ['stdout', 'stderr']) child[s].on('data', (d) => (out[s] += d));
    child.on('error', fail);
    child.on('exit', (code) => ok({ ...out, code }));
  });
}

async function once(base, script, runner) {
  const env = { ...process.env, APPDATA: join(base, 'appdata'), TMPDIR: join(base, 'tmp') };
  mkdirSync(env.TMPDIR, { recursive: true });
  const { spawnedAt, stdout, stderr, code } = await run(join(build, 'bench', runner), [script, 'quorvelStartup', '[]'], env);
  const r = JSON.parse(stdout.trim().split('\n').pop() || '{"error":"no output"}');
  if (code !== 0 || r.error || r.drawnAt == null)
    throw new Error(`${runner} (${code}): ${r.error ?? 'the page was never drawn'} ${stderr.slice(-1500)}`);
  const stages = {};
  for (const m of stderr.matchAll(/^stage (\S+) ([\d.]+)$/gm)) stages[m[1]] = Math.round(+m[2] - spawnedAt);
  for (const [k, v] of Object.entries(r.loadAt)) if (v != null) stages[k] = Math.round(v - spawnedAt);
  return { ms: r.drawnAt - spawnedAt, stages };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const base = mkdtempSync(join(tmpdir(), 'quorvel-startup-'));
try {
  const script = join(base, 'startup.js');
  writeFileSync(script, readFileSync(join(here, 'page_steps.js'), 'utf8') + entry);
  const times = { quorvel: [], bare: [] };
  for (let i = 0; i < rounds; i++)
    for (const [name, runner] of Object.entries(runners)) {
      const r = await once(base, script, runner);
      times[name].push(r.ms);
      const order = Object.entries(r.stages).sort((a, b) => a[1] - b[1]);
      console.log(`${name} ${i + 1}: ${r.ms.toFixed(0)} ms  ${order.map(([k, v]) => `${k} ${v}`).join(', ')}`);
    }
  const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  const [q, b] = [median(times.quorvel), median(times.bare)];
  console.log(`start -> page drawn: Quorvel median ${q.toFixed(0)} ms (${times.quorvel.map((x) => x.toFixed(0)).join(' ')}), ` +
    `bare window ${b.toFixed(0)} ms (${times.bare.map((x) => x.toFixed(0)).join(' ')}), Quorvel's own ${(q - b).toFixed(0)} ms; ` +
    `${rounds} rounds, load ${load}`);
} finally {
  rmSync(base, { recursive: true, force: true });
}

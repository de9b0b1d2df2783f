// Where the page's time goes in Chromium, phase by phase of page_steps.js: the functions with the
// most self time (the V8 sampling profiler) and the renderer's own work (style, layout, paint)
// from a performance trace, both through the DevTools protocol.
//   node bench/page/profile_chromium.mjs [BUILD_DIR] [WHEELS] [FILES] [TOP]
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { openChromium, repo, startServe } from '../event_path/installation.mjs';
import { buildLargeInstallation, writeBenchProfiles, stepArgs } from './large_installation.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const build = resolve(process.argv[2] ?? join(repo, 'build'));
const wheelCount = Number(process.argv[3] ?? 2000);
const files = Number(process.argv[4] ?? 20000);
const top = Number(process.argv[5] ?? 12);

function selfTimes(profile) {
  const byNode = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  const dt = profile.timeDeltas;
  profile.samples.forEach((id, i) => {
    const f = byNode.get(id).callFrame;
    const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + (dt[i] ?? 0) / 1000);
  });
  return [...self].sort((a, b) => b[1] - a[1]);
}

const RENDER = ['UpdateLayoutTree', 'Layout', 'Paint', 'PrePaint', 'Layerize', 'HitTest', 'ParseHTML', 'EvaluateScript', 'v8.compile', 'MinorGC', 'MajorGC', 'V8.GC_SCAVENGER', 'BlinkGC.AtomicPhase'];

const base = mkdtempSync(join(tmpdir(), 'quorvel-page-profile-'));
try {
  mkdirSync(join(base, 'tmp'), { recursive: true });
  const made = buildLargeInstallation(base, wheelCount, files);
  const dest = join(base, 'dest');
  writeBenchProfiles(join(base, 'appdata-chromium'), made, dest);
  const core = await startServe(build, base, 'chromium');
  const { page, close } = await openChromium();
  try {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    let events = [];
    cdp.on('Tracing.dataCollected', (d) => events.push(...d.value));
    let current = null;
    const stop = async () => {
      if (!current) return;
      const { profile } = await cdp.send('Profiler.stop');
      const done = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
      await cdp.send('Tracing.end');
      await done;
      const render = new Map();
      for (const e of events) if (e.ph === 'X' && RENDER.includes(e.name)) render.set(e.name, (render.get(e.name) ?? 0) + e.dur / 1000);
      console.log(`\n== ${current}`);
      console.log('  renderer: ' + [...render].sort((a, b) => b[1] - a[1]).map(([k, v]) => `${k} ${v.toFixed(0)} ms`).join(', '));
      for (const [k, v] of selfTimes(profile).slice(0, top)) console.log(`  ${v.toFixed(1).padStart(8)} ms  ${k}`);
      events = [];
      current = null;
    };
    await page.exposeFunction('__quorvelBenchPhase', async (name) => {
      await stop();
      if (name === 'end') return;
      current = name;
      await cdp.send('Tracing.start', { categories: 'devtools.timeline,v8', transferMode: 'ReportEvents' });
      await cdp.send('Profiler.start');
    });
    await page.addInitScript({ path: join(here, 'page_steps.js') });
    await page.goto(core.url);
    await page.waitForFunction(() => window.__QUORVEL__ != null);
    const r = await page.evaluate((a) => window.quorvelPageBench(a), stepArgs(made, dest));
    console.log(JSON.stringify(r));
  } finally {
    await close();
    core.stop();
  }
} finally {
  rmSync(base, { recursive: true, force: true });
}

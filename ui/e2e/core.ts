// Starts `quorvel --serve` on a free port with its own APPDATA and TMPDIR, and stops it again.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export interface Core {
  url: string;
  origin: string;
  appdata: string;
  tmpdir: string;
  stderr: () => string;
  stop: () => Promise<void>;
}

const READY = /^listening on (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9A-Za-z]+))\s*$/;

export async function startCore(base: string, timeoutMs = 20_000): Promise<Core> {
  const bin = process.env.QUORVEL_BIN;
  if (!bin) throw new Error('QUORVEL_BIN is not set');
  const appdata = join(base, 'appdata');
  const tmpdir = join(base, 'tmp');
  mkdirSync(appdata, { recursive: true });
  mkdirSync(tmpdir, { recursive: true });
  const env: NodeJS.ProcessEnv = { ...process.env, APPDATA: appdata, TMPDIR: tmpdir };
  delete env.QUORVEL_TOKEN;
  const proc: ChildProcess = spawn(bin, ['--serve', '--port', '0'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let errText = '';
  proc.stderr!.on('data', (d) => (errText = (errText + d.toString()).slice(-20_000)));

  const url = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`quorvel --serve printed no ready line within ${timeoutMs} ms\n${errText}`)), timeoutMs);
    const lines = createInterface({ input: proc.stdout! });
    lines.on('line', (line) => {
      const m = READY.exec(line);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    proc.on('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`quorvel --serve exited (${code ?? signal}) before it was ready\n${errText}`));
    });
    proc.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
  });

  const stop = () =>
    new Promise<void>((resolve) => {
      if (proc.exitCode !== null || proc.signalCode !== null) return resolve();
      const kill = setTimeout(() => proc.kill('SIGKILL'), 5000);
      proc.once('exit', () => {
        clearTimeout(kill);
        resolve();
      });
      proc.kill('SIGTERM');
    });

  return { url, origin: new URL(url).origin, appdata, tmpdir, stderr: () => errText, stop };
}

/** Fails clearly when the executable answers but has no page embedded yet. */
export async function assertServesPage(core: Core): Promise<void> {
  const res = await fetch(core.url);
  const body = await res.text();
  if (res.status !== 200 || !body.includes('<div id="app">'))
    throw new Error(`quorvel --serve does not serve the page (GET / answered ${res.status}); are the page assets embedded?`);
}

// Runs the browser tests against a real core; without QUORVEL_BIN there is nothing to test against.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const bin = process.env.QUORVEL_BIN;
if (!bin) {
  console.log('e2e: skipped: QUORVEL_BIN is not set (set it to the quorvel executable to run the end-to-end tests)');
  process.exit(0);
}
if (!existsSync(bin)) {
  console.error(`e2e: QUORVEL_BIN names no file: ${bin}`);
  process.exit(1);
}
const ui = fileURLToPath(new URL('..', import.meta.url));
const vitest = fileURLToPath(new URL('../node_modules/vitest/vitest.mjs', import.meta.url));
const r = spawnSync(process.execPath, [vitest, 'run', '--config', 'e2e/vitest.config.ts', ...process.argv.slice(2)], {
  cwd: ui,
  stdio: 'inherit',
});
process.exit(r.status ?? 1);

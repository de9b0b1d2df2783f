// One core and one browser per test file, over an installation built in a fresh temp folder.
import { afterAll, beforeAll } from 'vitest';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openBrowser, type Browser } from './browser';
import { assertServesPage, startCore, type Core } from './core';

export interface Session<F> {
  base: string;
  core: Core;
  browser: Browser;
  fixture: F;
}

/** Registers the file's set-up and tear-down; the returned object is filled in before the tests. */
export function useSession<F>(prefix: string, build: (base: string) => F): Session<F> {
  const s = {} as Session<F>;
  beforeAll(async () => {
    s.base = mkdtempSync(join(tmpdir(), prefix));
    s.fixture = build(s.base);
    s.core = await startCore(s.base);
    await assertServesPage(s.core);
    s.browser = await openBrowser(s.core.origin);
  });
  // Removing what the copies wrote can take a while on a busy disk.
  afterAll(async () => {
    await s.browser?.close();
    await s.core?.stop();
    if (s.base) rmSync(s.base, { recursive: true, force: true });
  }, 180_000);
  return s;
}

// The page whose event stream the host drops mid-job: the page stops reading (its script paused
// through the DevTools protocol) during a re-run whose events are far more than the host keeps,
// the host drops the stream after its stall limit and the job ends meanwhile; once the page reads
// again it connects anew, hears that events were lost, and the dialog offers Close with a line
// that points to the copy log, which holds every file.
import { describe, expect, it } from 'vitest';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { useSession } from './session';
import { buildInstallation, type Tree } from './installation';
import { scanSource, setDestination, tick } from './pageActions';

// Long names make many megabytes of events: far more than the host keeps for a stream that
// connects again, and than the sockets and the browser hold for a paused page.
const FILES = 80_000;
const name = (i: number) => `${'a long software list entry name '.repeat(6)}${String(i).padStart(5, '0')}.zip`;

function manyLongNames(base: string): { root: string } {
  const root = join(base, 'StreamVelarro');
  const files: Tree = {};
  for (let i = 0; i < FILES; i++) files[name(i)] = 1;
  buildInstallation(root, [{ name: 'Bulk', roms: { dir: join(base, 'streamroms', 'Bulk'), ext: 'zip', files } }]);
  return { root };
}

const session = useSession('quorvel-e2e-stream-', manyLongNames);
const logsIn = (dest: string) => readdirSync(dest).filter((f) => /^Quorvel-.*\.log$/.test(f));

describe('a dropped event stream', () => {
  // Whether the pause lands before the page has read what the host keeps depends on the
  // machine's load, so a try whose page heard every event is made again, into a new folder.
  it('ends the copy dialog with Close and the line about the copy log, not "Copying..." for good', { retry: 3, timeout: 300_000 }, async () => {
    const p = session.browser.page;
    const dest = join(session.base, `dest-stream-${Date.now()}`);
    const source = session.fixture.root;
    // The destination filled by a first copy from the page.
    await p.goto(session.core.url);
    await scanSource(p, source);
    await tick(p, 'Bulk');
    await setDestination(p, dest);
    await p.getByRole('button', { name: 'Start Copy ▶' }).click();
    await p.locator('.dlg h3', { hasText: 'Done' }).waitFor({ timeout: 120_000 });
    await p.getByRole('button', { name: 'Close' }).click();
    expect(logsIn(dest)).toHaveLength(1);

    const cdp = await p.context().newCDPSession(p);
    await cdp.send('Debugger.enable');
    const started = p.waitForResponse((r) => r.url().endsWith('/ipc') && (r.request().postData() ?? '').includes('"cmd_start_copy"'));
    await p.getByRole('button', { name: 'Start Copy ▶' }).click();
    expect(await (await started).headerValue('x-quorvel-result')).toBe('ok');
    // The page stops reading while the job runs; the host drops its stream after the stall limit
    // (10 s) and the job ends without it.
    await cdp.send('Debugger.pause');
    await expect.poll(() => logsIn(dest).length, { timeout: 120_000, interval: 500 }).toBe(2);
    await cdp.send('Debugger.resume');

    // Said beside the counters, in view whatever the log shows. The title says it too, unless
    // the job's "finished" was among the events the host still kept for the new stream: then
    // the title is the job's end and the notice stays.
    await p.locator('.dlg .stats .interrupted').waitFor({ timeout: 60_000 });
    expect(['Progress interrupted', 'Done']).toContain((await p.locator('.dlg h3').textContent())?.trim());
    expect(await p.locator('.dlg .stats .interrupted').textContent()).toMatch(/^⚠ Progress interrupted — /);
    const log = await p.locator('.dlg .log > div').allTextContents();
    expect(log.at(-1)).toBe(
      "The progress display was interrupted: some of this copy's events did not reach the page. The copy log in the destination folder holds the whole story.",
    );
    const skipped = Number(/^Skipped: (\d+)/.exec((await p.locator('.dlg .stats > div').allTextContents())[1])?.[1]);
    expect(skipped).toBeLessThan(FILES);
    // The copy log of the re-run holds every file.
    const newest = logsIn(dest)
      .map((f) => join(dest, f))
      .map((f) => readFileSync(f, 'utf8'))
      .find((t) => t.includes('\nSKIP '));
    expect(newest?.split('\n').filter((l) => l.startsWith('SKIP ') && l.endsWith('.zip')).length).toBe(FILES);
    await p.getByRole('button', { name: 'Close' }).click();
    await p.locator('.dlg').waitFor({ state: 'detached' });
  });
});

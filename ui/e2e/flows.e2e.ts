// The user's main roads through the page, against the real core and a generated installation.
import { beforeEach, describe, expect, it } from 'vitest';
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { screenshot } from './browser';
import { useSession } from './session';
import { bigInstallation, mainInstallation } from './installation';
import { cells, DEST, mediaRow, overlaySeen, row, scanSource, selectedText, setDestination, tick, watchOverlay } from './pageActions';

const BIG_FILES = 48;
const session = useSession('quorvel-e2e-', mainInstallation);

beforeEach(async () => {
  session.browser.alerts.length = 0;
  await session.browser.page.setViewportSize({ width: 1200, height: 800 });
  await session.browser.page.goto(session.core.url);
  await session.browser.page.locator('main').waitFor();
});

const page = () => session.browser.page;

describe('page load', () => {
  it('serves the document and its two assets only, and starts empty', async () => {
    const p = page();
    expect(await p.title()).toBe('Quorvel');
    expect(session.browser.foreign).toEqual([]);
    // The token is kept for the tab only: out of the address bar, and no cookie holds it.
    expect(new URL(p.url()).searchParams.has('token')).toBe(false);
    expect(await p.context().cookies()).toEqual([]);
    const assets = await p.evaluate(() => performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname));
    const files = assets.filter((a) => a.startsWith('/assets/'));
    expect(files.filter((a) => a.endsWith('.js'))).toHaveLength(1);
    expect(files.filter((a) => a.endsWith('.css'))).toHaveLength(1);
    expect(files).toHaveLength(2);
    expect(await p.getByRole('button', { name: 'Start Copy ▶' }).isDisabled()).toBe(true);
    expect(await p.locator('aside .hint').textContent()).toBe('Click a wheel to drill in.');
    expect(await selectedText(p)).toBe('\u00a0Selected: 0 B');
  });
});

describe('scan', () => {
  it('scans a typed path on Enter: overlay, then the wheel list with sizes', async () => {
    const p = page();
    await watchOverlay(p);
    await scanSource(p, session.fixture.root);
    const seen = await overlaySeen(p);
    expect(seen.length).toBeGreaterThan(0);
    expect(seen[0]).toContain('Scanning Velarro folder…');
    expect(await p.getByPlaceholder('(pick a Velarro folder, or type a path)').inputValue()).toBe(session.fixture.root);
    expect(await p.locator('.list .row').evaluateAll((rs) => rs.map((r) => (r as HTMLElement).dataset.wheel))).toEqual([
      'Arcade',
      'Nintendo Entertainment System',
      'Sega Genesis',
      'Empty Wheel',
    ]);
    expect(await cells(p, 'Arcade')).toEqual(['', 'Arcade', '0 B / 21 KB (14 KB)', '0 B / 7.9 KB', '0 B']);
    expect(await cells(p, 'Empty Wheel')).toEqual(['', 'Empty Wheel ⓘ no media', '—', '—', '0 B']);
    expect(await row(p, 'Empty Wheel').locator('input').isDisabled()).toBe(true);
    await screenshot(p, 'main-screen');
  });

  it('reports a source that is not a folder and keeps the previous wheels', async () => {
    const p = page();
    await scanSource(p, session.fixture.root);
    const field = p.getByPlaceholder('(pick a Velarro folder, or type a path)');
    await field.fill(join(session.base, 'missing'));
    await field.press('Enter');
    await expect.poll(() => session.browser.alerts.length).toBe(1);
    expect(session.browser.alerts[0]).toBe(
      `Scan failed:\n[invalid_source] · not a directory: ${join(session.base, 'missing')}\n\n(Open dev tools — Ctrl+Shift+I in dev build — for full details.)`,
    );
    expect(await p.locator('.list .row').count()).toBe(4);
  });
});

describe('selection and space', () => {
  it('ticked wheels give the total; the destination gives the free space; shared ROMs show', async () => {
    const p = page();
    await scanSource(p, session.fixture.root);
    await tick(p, 'Arcade');
    await expect.poll(() => cells(p, 'Arcade')).toEqual(['', 'Arcade', '14 KB / 21 KB (14 KB)', '7.9 KB / 7.9 KB', '21 KB']);
    await expect.poll(() => selectedText(p)).toBe('\u00a0Selected: 21 KB');
    await tick(p, 'Sega Genesis');
    await expect.poll(() => cells(p, 'Sega Genesis')).toEqual(['', 'Sega Genesis', '1.0 KB / 1.0 KB (1.0 KB)', '7.9 KB = Arcade', '1.0 KB']);
    expect(await row(p, 'Sega Genesis').locator('.shared').getAttribute('title')).toBe('Shared ROM folder — counted under Arcade');
    await expect.poll(() => selectedText(p)).toBe('\u00a0Selected: 22 KB');
    mkdirSync(join(session.base, 'dest-space'), { recursive: true });
    await setDestination(p, join(session.base, 'dest-space'), true);
    expect(await p.locator('.space').textContent()).toMatch(/^Free: [\d.]+ [KMGT]?B \/ [\d.]+ [KMGT]?B \u00a0Selected: 22 KB$/);
    expect(await p.getByRole('button', { name: 'Start Copy ▶' }).isEnabled()).toBe(true);
  });

  it('Space on a row box focuses the wheel and leaves the box as it was', async () => {
    const p = page();
    await scanSource(p, session.fixture.root);
    const box = row(p, 'Nintendo Entertainment System').locator('input');
    await box.focus();
    await p.keyboard.press('Space');
    await expect.poll(() => row(p, 'Nintendo Entertainment System').getAttribute('class')).toContain('focused');
    expect(await box.isChecked()).toBe(false);
  });
});

describe('wheel drawer', () => {
  it('shows the focused wheel, switches a media entry and opens a folder', async () => {
    const p = page();
    await scanSource(p, session.fixture.root);
    await row(p, 'Arcade').locator('.name').click();
    await p.locator('aside h4', { hasText: 'Arcade' }).waitFor();
    expect(await p.locator('.ghead').textContent()).toBe('📁 Media · 21 KB total (14 KB min)');
    await mediaRow(p, 'Images').waitFor();
    const states = await p.locator('.tree li.dir:not(.indent)').evaluateAll((rs) =>
      rs.map((r) => [r.querySelector('.name')!.textContent, r.querySelector('.tri')!.getAttribute('aria-checked')]),
    );
    expect(states).toEqual([
      ['Images(filtered: 2.0 KB)', 'mixed'],
      ['Manuals', 'false'],
      ['Sound', 'true'],
      ['Themes', 'true'],
      ['Video', 'true'],
    ]);
    await mediaRow(p, 'Manuals').locator('.tri').click();
    await expect.poll(() => mediaRow(p, 'Manuals').locator('.tri').getAttribute('aria-checked')).toBe('true');
    // The first toggle ticks a wheel that had no entry.
    expect(await row(p, 'Arcade').locator('input').isChecked()).toBe(true);
    await expect.poll(() => cells(p, 'Arcade')).toEqual(['', 'Arcade', '14 KB / 21 KB (14 KB)', '7.9 KB / 7.9 KB', '21 KB']);
    await mediaRow(p, 'Video').locator('.tri').click();
    await expect.poll(() => mediaRow(p, 'Video').locator('.tri').getAttribute('aria-checked')).toBe('false');
    await expect.poll(() => cells(p, 'Arcade')).toEqual(['', 'Arcade', '3.5 KB / 21 KB (14 KB)', '7.9 KB / 7.9 KB', '11 KB']);
    await mediaRow(p, 'Images').locator('.caret').click();
    await p.locator('.tree li.indent').first().waitFor();
    expect(await p.locator('.tree li.indent .name').allTextContents()).toEqual(['Genre', 'Wheel']);
    expect(await p.locator('.rom-cta .big').textContent()).toBe('🎮 ROMs');
    expect(await p.locator('.rom-cta .muted').allTextContents()).toEqual([session.fixture.arcadeRoms]);
  });
});

describe('ROM picker', () => {
  it('filters with a wildcard, switches entries, and shares choices through the folder', async () => {
    const p = page();
    await scanSource(p, session.fixture.root);
    await row(p, 'Arcade').locator('.name').click();
    await p.getByRole('button', { name: 'Open ROM Picker →' }).click();
    await p.locator('.picker .cell').first().waitFor();
    expect(await p.locator('.picker .title').textContent()).toBe('Arcade — ROMs');
    expect(await p.locator('.picker .counts').textContent()).toBe('6 / 6');
    expect(await p.locator('.rootline').textContent()).toBe(`${session.fixture.arcadeRoms} · romext: zip`);
    await p.getByPlaceholder('Filter (wildcards: street*, *2.zip)').fill('STREET*');
    await expect.poll(() => p.locator('.cell .ename').allTextContents()).toEqual(['street1.zip', 'street2.zip', 'street3.7z']);
    await p.locator('.cell', { hasText: 'street2.zip' }).locator('input').click();
    await expect.poll(() => p.locator('.picker .counts').textContent()).toBe('5 / 6');
    await p.getByPlaceholder('Filter (wildcards: street*, *2.zip)').fill('');
    await p.getByRole('button', { name: 'Rom-ext only' }).click();
    await expect.poll(() => p.locator('.picker .counts').textContent()).toBe('4 / 6');
    await screenshot(p, 'rom-picker');
    await p.locator('.frow', { hasText: '☐ Unselected' }).click();
    await expect.poll(() => p.locator('.cell .ename').allTextContents()).toEqual(['readme.txt', 'street3.7z']);
    await p.getByRole('button', { name: '←' }).click();
    await p.locator('aside h4', { hasText: 'Arcade' }).waitFor();
    // Choices belong to the folder: the other wheel that uses it sees them.
    await row(p, 'Sega Genesis').locator('.name').click();
    await p.locator('aside h4', { hasText: 'Sega Genesis' }).waitFor();
    await p.getByRole('button', { name: 'Open ROM Picker →' }).click();
    await p.locator('.picker .cell').first().waitFor();
    expect(await p.locator('.picker .counts').textContent()).toBe('4 / 6');
    expect(await p.locator('.cell.unticked .ename').allTextContents()).toEqual(['readme.txt', 'street3.7z']);
  });
});

describe('profiles', () => {
  it('saves, loads and deletes a profile', async () => {
    const p = page();
    const onlyRoms = p.locator('label', { hasText: 'Only media with ROMs' }).locator('input');
    const destField = p.getByPlaceholder(DEST);
    await setDestination(p, join(session.base, 'profile-dest'));
    await onlyRoms.check();
    await p.getByPlaceholder('new name').fill('a:b');
    await p.getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => session.browser.alerts).toEqual(['Profile save failed:\n[other] · invalid profile name: "a:b"']);
    expect(await p.getByPlaceholder('new name').inputValue()).toBe('a:b');
    await p.getByPlaceholder('new name').fill('e2e profile');
    await p.getByRole('button', { name: 'Save' }).click();
    const file = join(session.core.appdata, 'Quorvel', 'profiles', 'e2e profile.json');
    await expect.poll(() => existsSync(file)).toBe(true);
    const saved = JSON.parse(readFileSync(file, 'utf8'));
    expect(saved).toMatchObject({ schema: 2, destination: join(session.base, 'profile-dest'), options: { only_media_with_roms: true } });
    await expect.poll(() => p.getByLabel('Profile', { exact: true }).inputValue()).toBe('e2e profile');
    expect(await p.getByPlaceholder('new name').inputValue()).toBe('');

    await onlyRoms.uncheck();
    await setDestination(p, join(session.base, 'elsewhere'));
    await p.getByRole('button', { name: 'Load' }).click();
    await expect.poll(() => onlyRoms.isChecked()).toBe(true);
    expect(await destField.inputValue()).toBe(join(session.base, 'profile-dest'));

    await p.getByRole('button', { name: 'Del' }).click();
    await expect.poll(() => existsSync(file)).toBe(false);
    await expect.poll(() => p.getByLabel('Profile', { exact: true }).locator('option').allTextContents()).toEqual(['(none)']);
    expect(await p.getByRole('button', { name: 'Load' }).isDisabled()).toBe(true);
  });
});

describe('copy', () => {
  it('copies the selection with live counters to Done, leaving the tree and the copy log', async () => {
    const p = page();
    const dest = join(session.base, 'dest-copy');
    await scanSource(p, session.fixture.root);
    await tick(p, 'Arcade');
    await row(p, 'Arcade').locator('.name').click();
    await row(p, 'Arcade').locator('.name').click();
    await p.getByRole('button', { name: 'Open ROM Picker →' }).click();
    await p.locator('.cell', { hasText: 'pacman.zip' }).locator('input').click();
    await p.getByRole('button', { name: '←' }).click();
    await setDestination(p, dest);
    await p.getByRole('button', { name: 'Start Copy ▶' }).click();
    await p.locator('.dlg h3', { hasText: 'Done' }).waitFor({ timeout: 30_000 });
    const stats = await p.locator('.dlg .stats > div').allTextContents();
    expect(stats[0]).toMatch(/^Copied: \d+ files · [\d.]+ [KM]?B \/ [\d.]+ [KM]?B \(100%\)$/);
    expect(stats[1]).toBe('Skipped: 0 · Errors: 0');
    const log = await p.locator('.dlg .log > div').allTextContents();
    expect(log.length).toBeGreaterThan(0);
    expect(log.every((l) => l.startsWith('COPY '))).toBe(true);
    await p.waitForTimeout(300); // let the bar's width transition end
    await screenshot(p, 'copy-dialog');
    await p.getByRole('button', { name: 'Close' }).click();
    await p.locator('.dlg').waitFor({ state: 'detached' });

    expect(existsSync(join(dest, 'Media', 'Arcade', 'Images', 'Wheel', 'Arcade.png'))).toBe(true);
    expect(existsSync(join(dest, 'Media', 'Arcade', 'Manuals'))).toBe(false);
    expect(existsSync(join(dest, 'Media', 'Arcade', 'Images', 'Genre'))).toBe(false);
    const romsOut = join(dest, 'ROMs', 'Arcade', 'Arcade');
    expect(existsSync(join(romsOut, 'street1.zip'))).toBe(true);
    expect(existsSync(join(romsOut, 'bios', 'bios.bin'))).toBe(true);
    expect(existsSync(join(romsOut, 'pacman.zip'))).toBe(false);
    expect(existsSync(join(dest, 'Media', 'Nintendo Entertainment System'))).toBe(false);
    const logs = readdirSync(dest).filter((f) => /^Quorvel-\d+\.log$/.test(f));
    expect(logs).toHaveLength(1);
    const text = readFileSync(join(dest, logs[0]), 'utf8');
    expect(text.split('\n')[0]).toMatch(/^START files=\d+ bytes=\d+$/);
    expect(text).toContain(`COPY ${join(romsOut, 'street1.zip')}`);

    // The same copy again: every file is there with its length, so all are skipped.
    await p.getByRole('button', { name: 'Start Copy ▶' }).click();
    await p.locator('.dlg h3', { hasText: 'Done' }).waitFor({ timeout: 30_000 });
    const again = await p.locator('.dlg .stats > div').allTextContents();
    expect(again[1]).toMatch(/^Skipped: [1-9]\d* · Errors: 0$/);
  });

  it('cancels a running copy', async () => {
    const big = bigInstallation(session.base, BIG_FILES, 128 * 1024 * 1024);
    const p = page();
    const dest = join(session.base, 'dest-cancel');
    await scanSource(p, big.root);
    await tick(p, 'Big');
    await setDestination(p, dest);
    // Cancel as soon as the core has taken the job, while its large files are still being copied.
    const started = p.waitForResponse((r) => r.url().endsWith('/ipc') && (r.request().postData() ?? '').includes('"cmd_start_copy"'));
    await p.getByRole('button', { name: 'Start Copy ▶' }).click();
    expect(await (await started).headerValue('x-quorvel-result')).toBe('ok');
    await p.getByRole('button', { name: 'Cancel' }).click();
    await p.locator('.dlg h3', { hasText: /^(Cancelled|Done)$/ }).waitFor({ timeout: 60_000 });
    expect(await p.locator('.dlg h3').textContent()).toBe('Cancelled');
    expect(await p.getByRole('button', { name: 'Close' }).isVisible()).toBe(true);
    const romsOut = join(dest, 'ROMs', 'Big', 'Big');
    const copied = existsSync(romsOut) ? readdirSync(romsOut).length : 0;
    expect(copied).toBeLessThan(BIG_FILES);
    expect(readdirSync(dest).some((f) => /^Quorvel-\d+\.log$/.test(f))).toBe(true);
    await p.getByRole('button', { name: 'Close' }).click();
  });

  it('after a reload during a job, a refused start shows none of that job', async () => {
    const big = bigInstallation(session.base, BIG_FILES, 128 * 1024 * 1024);
    const p = page();
    const dest = join(session.base, 'dest-refused');
    const startOnPage = async () => {
      await scanSource(p, big.root);
      await tick(p, 'Big');
      await setDestination(p, dest);
      const answered = p.waitForResponse((r) => r.url().endsWith('/ipc') && (r.request().postData() ?? '').includes('"cmd_start_copy"'));
      await p.getByRole('button', { name: 'Start Copy ▶' }).click();
      return (await answered).headerValue('x-quorvel-result');
    };
    expect(await startOnPage()).toBe('ok');
    // The page opened again, as a fresh load of the address the host printed.
    await p.goto(session.core.url);
    await p.locator('main').waitFor();
    expect(await startOnPage()).toBe('err');
    await p.locator('.dlg .log > div').first().waitFor();
    await p.waitForTimeout(500); // the running job keeps sending its events meanwhile
    expect(await p.locator('.dlg .log > div').allTextContents()).toEqual(['[job_already_running]']);
    expect(await p.locator('.dlg .stats > div').allTextContents()).toEqual(['Copied: 0 files · 0 B / 0 B (0%)', 'Skipped: 0 · Errors: 1', '']);
    await p.getByRole('button', { name: 'Close' }).click();

    // End the first job, as its own page would have, before the next test.
    const token = new URL(session.core.url).searchParams.get('token');
    const cancel = await fetch(`${session.core.origin}/ipc`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
      body: JSON.stringify({ cmd: 'cmd_cancel_copy', args: {} }),
    });
    expect(cancel.status).toBe(200);
    await expect.poll(() => readdirSync(dest).some((f) => /^Quorvel-\d+\.log$/.test(f)), { timeout: 60_000 }).toBe(true);
  });
});

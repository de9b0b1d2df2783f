// The page as a person uses it: clicks that leave a typed source, scans that race, a reload, the
// keyboard under the copy dialog, and the dialog's end states.
import { beforeEach, describe, expect, it } from 'vitest';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { screenshot } from './browser';
import { useSession } from './session';
import { bigInstallation, buildInstallation, mainInstallation, manyWheelsInstallation } from './installation';
import { cells, DEST, overlaySeen, row, scanSource, SOURCE, setDestination, tick, watchOverlay } from './pageActions';

const session = useSession('quorvel-person-', (base) => ({
  main: mainInstallation(base),
  second: mainInstallation(join(base, 'second')),
}));

beforeEach(async () => {
  session.browser.alerts.length = 0;
  await page().goto(session.core.url);
  await page().locator('main').waitFor();
});

const page = () => session.browser.page;
const sourceField = (p: Page) => p.getByPlaceholder(SOURCE);
const overlayGone = (p: Page) => p.locator('.overlay').waitFor({ state: 'detached' });
const shownWheels = (p: Page) => p.locator('.list .row').evaluateAll((rs) => rs.map((r) => (r as HTMLElement).dataset.wheel));

/** Sizes of a selection of `wheel` against the scan the core keeps: the wheels it knows. */
async function coreKnows(wheel: string): Promise<string[]> {
  const token = new URL(session.core.url).searchParams.get('token');
  const selection = {
    schema: 2,
    source: '',
    destination: '',
    options: { copy_empty_folders: false, min_wheel_media: true, min_main_menu_media: false, add_wheels: false, only_media_with_roms: false },
    global: {},
    wheels: { [wheel]: { checked: true, media_overrides: {}, rom_overrides: {} } },
    rom_folder_sel: {},
  };
  const res = await fetch(`${session.core.origin}/ipc`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify({ cmd: 'cmd_compute_selection_sizes', args: { args: { selection } } }),
  });
  expect(res.headers.get('x-quorvel-result')).toBe('ok');
  return Object.keys(((await res.json()) as { per_wheel: Record<string, unknown> }).per_wheel);
}

describe('a click that leaves a typed source', () => {
  it('on a wheel row: the scan runs with its overlay, then that row is focused and its drawer shows', async () => {
    const p = page();
    const { main, second } = session.fixture;
    await scanSource(p, main.root);
    await watchOverlay(p);
    await sourceField(p).fill(second.root);
    await row(p, 'Nintendo Entertainment System').locator('.name').click();
    await overlayGone(p);
    expect((await overlaySeen(p)).some((t) => t.includes('Scanning Velarro folder…'))).toBe(true);
    expect(await sourceField(p).inputValue()).toBe(second.root);
    expect(await row(p, 'Nintendo Entertainment System').getAttribute('class')).toContain('focused');
    await p.locator('aside h4', { hasText: 'Nintendo Entertainment System' }).waitFor();
    // The drawer shows the second installation's wheel.
    await expect.poll(() => p.locator('.rom-cta .muted').allTextContents()).toEqual([second.nesRoms]);
  });

  it("on a row's box and on an option box: each takes effect", async () => {
    const p = page();
    const { main, second } = session.fixture;
    await scanSource(p, main.root);
    await sourceField(p).fill(second.root);
    await row(p, 'Arcade').locator('input[type=checkbox]').click();
    await overlayGone(p);
    expect(await row(p, 'Arcade').locator('input[type=checkbox]').isChecked()).toBe(true);
    await expect.poll(() => cells(p, 'Arcade')).toEqual(['', 'Arcade', '14 KB / 21 KB (14 KB)', '7.9 KB / 7.9 KB', '21 KB']);
    await sourceField(p).fill(main.root);
    const onlyRoms = p.locator('label', { hasText: 'Only media with ROMs' });
    await onlyRoms.click();
    await overlayGone(p);
    expect(await onlyRoms.locator('input').isChecked()).toBe(true);
    expect(await sourceField(p).inputValue()).toBe(main.root);
  });

  it('on "Load" of a saved profile: the profile is loaded', async () => {
    const p = page();
    const { main, second } = session.fixture;
    const onlyRoms = p.locator('label', { hasText: 'Only media with ROMs' }).locator('input');
    const saved = join(session.base, 'person-profile-dest');
    await scanSource(p, main.root);
    await setDestination(p, saved);
    await onlyRoms.check();
    await p.getByPlaceholder('new name').fill('person');
    await p.getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => p.getByLabel('Profile', { exact: true }).inputValue()).toBe('person');
    await onlyRoms.uncheck();
    await setDestination(p, join(session.base, 'elsewhere'));
    await sourceField(p).fill(second.root);
    const loaded = p.waitForRequest((r) => r.url().endsWith('/ipc') && (r.postData() ?? '').includes('"cmd_load_profile"'));
    await p.getByRole('button', { name: 'Load' }).click();
    await loaded;
    await overlayGone(p);
    await expect.poll(() => onlyRoms.isChecked()).toBe(true);
    expect(await p.getByPlaceholder(DEST).inputValue()).toBe(saved);
    await p.getByRole('button', { name: 'Del' }).click();
  });

  it('on "Start Copy ▶": the copy waits for the scan and copies from the new source', async () => {
    const p = page();
    // A source whose scan takes a while, and which alone holds this Arcade file.
    const slow = manyWheelsInstallation(join(session.base, 'slow'), 2000, [{ name: 'Arcade', media: { 'Sound/slow-only.mp3': 10 } }]);
    const dest = join(session.base, 'dest-typed');
    await scanSource(p, session.fixture.main.root);
    await tick(p, 'Arcade');
    await setDestination(p, dest);
    await sourceField(p).fill(slow.root);
    await p.getByRole('button', { name: 'Start Copy ▶' }).click();
    await p.locator('.dlg h3', { hasText: 'Done' }).waitFor({ timeout: 60_000 });
    expect(existsSync(join(dest, 'Media', 'Arcade', 'Sound', 'slow-only.mp3'))).toBe(true);
    expect(existsSync(join(dest, 'Media', 'Arcade', 'Video', 'Arcade.mp4'))).toBe(false);
    await p.getByRole('button', { name: 'Close' }).click();
  });
});

describe('scans that race', () => {
  it('two Enters during one scan: field, source, list and the core end on the second installation', async () => {
    const p = page();
    const many = manyWheelsInstallation(session.base, 3000);
    const { main } = session.fixture;
    const answered: string[] = [];
    p.on('response', (r) => {
      const body = r.request().postData() ?? '';
      if (body.includes('"cmd_scan_source"')) answered.push(JSON.parse(body).args.source);
    });
    await sourceField(p).fill(many.root);
    await sourceField(p).press('Enter');
    await p.locator('.overlay').waitFor();
    // The field keeps the keyboard during the scan, and Tab takes it nowhere beneath.
    await p.keyboard.press('Tab');
    expect(await p.evaluate(() => document.activeElement?.hasAttribute('data-scan-source'))).toBe(true);
    await sourceField(p).fill(main.root);
    await sourceField(p).press('Enter');
    expect(answered).toEqual([]);
    expect(await p.locator('.overlay').count()).toBe(1);
    await overlayGone(p);
    expect(answered).toEqual([many.root, main.root]);
    expect(await sourceField(p).inputValue()).toBe(main.root);
    expect(await shownWheels(p)).toEqual(['Arcade', 'Nintendo Entertainment System', 'Sega Genesis', 'Empty Wheel']);
    expect(await coreKnows('Arcade')).toEqual(['Arcade']);
    expect(await coreKnows(many.names[0])).toEqual([]);
    // The page's own size request (its selection's source and the core's scan agree).
    await tick(p, 'Arcade');
    await expect.poll(() => cells(p, 'Arcade')).toEqual(['', 'Arcade', '14 KB / 21 KB (14 KB)', '7.9 KB / 7.9 KB', '21 KB']);
  });
});

describe('the session', () => {
  it('survives a reload: a scan works after it without opening the address again', async () => {
    const p = page();
    await p.reload();
    await p.locator('main').waitFor();
    expect(new URL(p.url()).searchParams.has('token')).toBe(false);
    await scanSource(p, session.fixture.main.root);
    expect(session.browser.alerts).toEqual([]);
    expect(await p.context().cookies()).toEqual([]);
  });

  it('a tab that never had the token says once that the printed address must be opened again', async () => {
    const other = await session.browser.context.newPage();
    const alerts: string[] = [];
    other.on('dialog', (d) => {
      alerts.push(d.message());
      void d.dismiss();
    });
    await other.goto(`${session.core.origin}/`);
    await other.locator('main').waitFor();
    await expect.poll(() => alerts.length).toBeGreaterThan(0);
    await sourceField(other).fill(session.fixture.main.root);
    await sourceField(other).press('Enter');
    await expect.poll(() => alerts.length).toBe(2);
    await other.waitForTimeout(300);
    const notice = `Quorvel does not accept this page's calls (HTTP status 401).\nOpen the address that quorvel --serve printed (${session.core.origin}/?token=…) again.`;
    expect(alerts.filter((a) => a === notice)).toHaveLength(1);
    expect(alerts.filter((a) => a.startsWith('Scan failed:'))).toHaveLength(1);
    await other.close();
  });
});

/** Where the keyboard focus is: inside the copy dialog's panel or not, and what it is. */
const focusInDialog = (p: Page) =>
  p.evaluate(() => {
    const el = document.activeElement;
    return { inside: !!el && !!el.closest('.dlg'), what: el ? `${el.tagName} ${el.textContent?.slice(0, 30)}` : 'none' };
  });

describe('copy dialog', () => {
  it('keeps the keyboard inside while a copy runs, and gives it back when closed', async () => {
    const big = bigInstallation(session.base, 48, 128 * 1024 * 1024);
    const p = page();
    await scanSource(p, big.root);
    await tick(p, 'Big');
    const dest = join(session.base, 'dest-keys');
    await setDestination(p, dest);
    const start = p.getByRole('button', { name: 'Start Copy ▶' });
    await start.focus();
    await p.keyboard.press('Enter');
    await p.getByRole('button', { name: 'Cancel' }).waitFor();
    const outside: string[] = [];
    for (const key of ['Tab', 'Shift+Tab']) {
      for (let i = 0; i < 20; i++) {
        await p.keyboard.press(key);
        const f = await focusInDialog(p);
        if (!f.inside) outside.push(`${key} ${i + 1}: ${f.what}`);
      }
    }
    expect(outside).toEqual([]);
    // Space on the dialog's own button still works: it cancels a job that still runs.
    const button = p.locator('.dlg .actions button');
    if ((await button.textContent()) === 'Cancel') {
      await button.focus();
      await p.keyboard.press('Space');
      await p.locator('.dlg h3', { hasText: /^(Cancelled|Done)$/ }).waitFor({ timeout: 60_000 });
    }
    await p.getByRole('button', { name: 'Close' }).click();
    await p.locator('.dlg').waitFor({ state: 'detached' });
    expect(await p.evaluate(() => document.activeElement?.textContent)).toBe('Start Copy ▶');
    rmSync(dest, { recursive: true, force: true });
  });

  it('a refused start is not titled "Copying..."', async () => {
    const p = page();
    const blocker = join(session.base, 'a-file');
    writeFileSync(blocker, 'not a folder');
    await scanSource(p, session.fixture.main.root);
    await tick(p, 'Arcade');
    await setDestination(p, join(blocker, 'dest'));
    await p.getByRole('button', { name: 'Start Copy ▶' }).click();
    await p.getByRole('button', { name: 'Close' }).waitFor();
    expect(await p.locator('.dlg h3').textContent()).toBe('Not started');
    expect(await p.locator('.dlg .log > div').allTextContents()).toEqual([expect.stringMatching(/^\[invalid_destination\] · /)]);
    await p.getByRole('button', { name: 'Close' }).click();
  });

  it('a start into a folder that another copy writes into is refused, and writes nothing', async () => {
    const p = page();
    const dest = join(session.base, 'dest-held');
    mkdirSync(dest, { recursive: true });
    // Another process holding the folder as a running copy does (flock on the folder).
    const holder = spawn('flock', ['--exclusive', dest, 'sh', '-c', 'echo held; exec sleep 300'], {
      stdio: ['ignore', 'pipe', 'ignore'],
      detached: true,
    });
    try {
      await new Promise<void>((resolve, reject) => {
        holder.stdout!.once('data', () => resolve());
        holder.once('exit', (code) => reject(new Error(`flock ended with ${code}`)));
      });
      await scanSource(p, session.fixture.main.root);
      await tick(p, 'Arcade');
      await setDestination(p, dest);
      await p.getByRole('button', { name: 'Start Copy ▶' }).click();
      await p.getByRole('button', { name: 'Close' }).waitFor();
      expect(await p.locator('.dlg h3').textContent()).toBe('Not started');
      expect(await p.locator('.dlg .log > div').allTextContents()).toEqual([
        '[invalid_destination] · another copy is writing into this folder',
      ]);
      expect(readdirSync(dest)).toEqual([]);
      await p.getByRole('button', { name: 'Close' }).click();
    } finally {
      process.kill(-holder.pid!, 'SIGKILL');  // flock and the sleep that holds its lock
      rmSync(dest, { recursive: true, force: true });
    }
  });

  it('a 400-character path in the log stays inside the box, whole in its tooltip', async () => {
    const p = page();
    const root = join(session.base, 'LongVelarro');
    const deep = ['a', 'b', 'c'].map((c) => c.repeat(130)).join('/');
    buildInstallation(root, [{ name: 'Long', media: { [`Images/Wheel/${deep}/wheel.png`]: 10 } }]);
    const dest = join(session.base, 'dest-long');
    mkdirSync(dest, { recursive: true });
    await scanSource(p, root);
    await tick(p, 'Long');
    await setDestination(p, dest);
    await p.getByRole('button', { name: 'Start Copy ▶' }).click();
    await p.locator('.dlg h3', { hasText: 'Done' }).waitFor({ timeout: 30_000 });
    const m = await p.locator('.dlg .log').evaluate((log) => {
      const box = log.getBoundingClientRect();
      return {
        overflow: log.scrollWidth - log.clientWidth,
        lines: [...log.children].map((l) => {
          const r = l.getBoundingClientRect();
          return { text: l.textContent ?? '', title: l.getAttribute('title'), right: r.right, boxRight: box.right, cut: l.scrollWidth > l.clientWidth };
        }),
      };
    });
    const long = m.lines.filter((l) => l.text.length >= 400);
    expect(long.length).toBeGreaterThan(0);
    expect(m.overflow).toBe(0);
    for (const l of m.lines) {
      expect(l.right).toBeLessThanOrEqual(l.boxRight);
      expect(l.title).toBe(l.text);
    }
    expect(long.every((l) => l.cut)).toBe(true);
    await screenshot(p, 'copy-dialog-long-path');
    await p.getByRole('button', { name: 'Close' }).click();
  });
});

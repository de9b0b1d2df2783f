// The long lists as a person uses them, over 300 wheels (some with names that wrap to two lines)
// and a ROM folder of 600 entries: the keyboard through the wheel list wherever it is scrolled,
// the ROM picker's boxes through facets, ticks and scrolls, and a scroll up past rows measured
// for the first time.
import { beforeEach, describe, expect, it } from 'vitest';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { useSession } from './session';
import { buildInstallation, type Tree, type WheelEntry } from './installation';
import { row, scanSource } from './pageActions';

const WHEELS = 300;
const ENTRIES = 600;
// Every 9th wheel has a name long enough to take two lines in the list.
const wheelName = (i: number) => `Wheel ${String(i).padStart(3, '0')}${i % 9 === 4 ? ' with a name long enough to wrap'.repeat(4) : ''}`;

function listsInstallation(base: string): { root: string; names: string[] } {
  const root = join(base, 'Velarro');
  const names = Array.from({ length: WHEELS }, (_, i) => wheelName(i));
  const files: Tree = {};
  for (let i = 0; i < ENTRIES; i++) files[`rom${String(i).padStart(4, '0')}.zip`] = 10 + i;
  const wheels: WheelEntry[] = names.map((name, i) => ({
    name,
    media: { 'Images/Wheel/w.png': 10 },
    ...(i === 0 ? { roms: { dir: join(base, 'roms', 'Big'), ext: 'zip', files } } : {}),
  }));
  buildInstallation(root, wheels);
  return { root, names };
}

const session = useSession('quorvel-lists-', listsInstallation);
const page = () => session.browser.page;
const names = () => session.fixture.names;

beforeEach(async () => {
  await page().setViewportSize({ width: 1200, height: 800 });
  await page().goto(session.core.url);
  await page().locator('main').waitFor();
  await scanSource(page(), session.fixture.root);
});

/** Resolves once the page has drawn `n` more frames: scrolls, measurements and redraws are done. */
const frames = (p: Page, n = 3) =>
  p.evaluate(async (count) => {
    for (let i = 0; i < count; i++) await new Promise((r) => requestAnimationFrame(r));
  }, n);

/** Scrolls the element `selector` finds to `top` (clamped by the browser) and waits for the page to draw it. */
async function scrollTo(p: Page, selector: string, top: number | 'end'): Promise<number> {
  const at = await p.evaluate(
    ([sel, t]) => {
      const el = document.querySelector(sel as string) as HTMLElement;
      el.scrollTop = t === 'end' ? el.scrollHeight : (t as number);
      return el.scrollTop;
    },
    [selector, top] as const,
  );
  await frames(p);
  return at;
}

/** Scrolls the wheel list the way a mouse wheel does, `clicks` notches down (negative: up), and waits until it rests. */
async function wheelScroll(p: Page, clicks: number): Promise<void> {
  const box = (await p.locator('.list .rows').boundingBox())!;
  await p.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  for (let i = 0; i < Math.abs(clicks); i++) await p.mouse.wheel(0, Math.sign(clicks) * 100);
  let last = -1;
  for (;;) {
    const now = await p.locator('.list .rows').evaluate((el) => el.scrollTop);
    if (now === last) return;
    last = now;
    await frames(p);
  }
}

/** Where the keyboard focus is: the wheel of its row and whether it is on the row's box, or "(outside)". */
const focusAt = (p: Page) =>
  p.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    const r = el?.closest<HTMLElement>('.list .row');
    if (!el || !r) return '(outside)';
    return `${r.dataset.wheel}${el === r ? '' : ' box'}`;
  });

/** Scrolls the list `clicks` notches, then presses `key`: where the focus lands. */
async function keyAfterScroll(p: Page, clicks: number, key: string): Promise<string> {
  await wheelScroll(p, clicks);
  await p.keyboard.press(key);
  return focusAt(p);
}

const drawerWheel = (p: Page) => p.locator('aside h4').textContent();
const listTop = (p: Page) => p.locator('.list .rows').evaluate((el) => el.scrollTop);

describe('the keyboard in the wheel list', () => {
  it('Tab and Shift+Tab from a row scrolled far away, down or up, reach the next and the previous row', async () => {
    const p = page();
    const n = names();
    // A box near the top, the list scrolled 30 notches down: Tab goes to the next row.
    await row(p, n[5]).locator('input').focus();
    await wheelScroll(p, 30);
    expect(await listTop(p)).toBeGreaterThan(2000);
    await p.keyboard.press('Tab');
    expect(await focusAt(p)).toBe(n[6]);
    await p.keyboard.press('Space');
    await expect.poll(() => drawerWheel(p)).toBe(n[6]);

    // Shift+Tab from there, scrolled away again: the box of the row before, then that row.
    expect(await keyAfterScroll(p, 30, 'Shift+Tab')).toBe(`${n[5]} box`);
    expect(await keyAfterScroll(p, 30, 'Shift+Tab')).toBe(n[5]);

    // A row near the end, the list scrolled up away from it: Tab, then Shift+Tab back past it.
    await scrollTo(p, '.list .rows', 'end');
    await row(p, n[290]).locator('input').focus();
    expect(await keyAfterScroll(p, -30, 'Tab')).toBe(n[291]);
    expect(await keyAfterScroll(p, -30, 'Shift+Tab')).toBe(`${n[290]} box`);
    expect(await keyAfterScroll(p, -30, 'Shift+Tab')).toBe(n[290]);
    expect(await keyAfterScroll(p, -30, 'Shift+Tab')).toBe(`${n[289]} box`);
    await p.keyboard.press('Space');
    await expect.poll(() => drawerWheel(p)).toBe(n[289]);
    expect(await row(p, n[289]).locator('input').isChecked()).toBe(false);

    // Into the list and out of it as in a list with every row drawn: Tab from the Total header
    // reaches the first row, Shift+Tab from there goes back to the header.
    const total = p.locator('.list .head .sortable', { hasText: 'Total' });
    await total.focus();
    expect(await keyAfterScroll(p, 20, 'Tab')).toBe(n[0]);
    await p.keyboard.press('Shift+Tab');
    expect(await p.evaluate(() => document.activeElement?.textContent?.trim().startsWith('Total'))).toBe(true);
  });

  it('the focus stays on its row through a scroll to the top and to the bottom, and Space then focuses that wheel', async () => {
    const p = page();
    const n = names();
    await row(p, n[1]).locator('.name').click();
    await expect.poll(() => drawerWheel(p)).toBe(n[1]);
    const rowHeight = await row(p, n[0]).evaluate((el) => (el as HTMLElement).offsetHeight);
    await scrollTo(p, '.list .rows', 150 * rowHeight);
    const box = row(p, n[150]).locator('input');
    await box.focus();

    await wheelScroll(p, -60);
    expect(await listTop(p)).toBe(0);
    expect(await focusAt(p)).toBe(`${n[150]} box`);
    await p.keyboard.press('Space');
    await expect.poll(() => drawerWheel(p)).toBe(n[150]);
    expect(await listTop(p)).toBe(0);
    expect(await box.isChecked()).toBe(false);

    await wheelScroll(p, 120);
    expect(await focusAt(p)).toBe(`${n[150]} box`);
    const bottom = await listTop(p);
    await p.keyboard.press('Enter');
    expect(await focusAt(p)).toBe(`${n[150]} box`);
    expect(await listTop(p)).toBe(bottom);
    expect(await drawerWheel(p)).toBe(n[150]);
    // Tab from there goes on in list order, however far the view is.
    await p.keyboard.press('Tab');
    expect(await focusAt(p)).toBe(n[151]);
  });
});

describe('the ROM picker grid', () => {
  const openPicker = async (p: Page) => {
    await row(p, names()[0]).locator('.name').click();
    await p.getByRole('button', { name: 'Open ROM Picker →' }).click();
    await p.locator('.picker .cell').first().waitFor();
  };
  // The facet row of that label; "All" of the Status group comes first.
  const facet = (p: Page, label: string) =>
    p
      .locator('.picker .frow')
      .filter({ has: p.getByText(label, { exact: true }) })
      .first()
      .click();
  /** Every drawn cell: its name and whether its box is ticked. */
  const drawnCells = (p: Page) =>
    p.locator('.picker .cell').evaluateAll((cs) =>
      cs.map((c) => ({ name: c.querySelector('.ename')!.textContent!, ticked: (c.querySelector('input') as HTMLInputElement).checked })),
    );
  const counts = (p: Page) => p.locator('.picker .counts').textContent();

  /** Scrolls the grid from its top to its end a view at a time and gives every drawn cell seen on the way. */
  async function throughTheGrid(p: Page): Promise<{ name: string; ticked: boolean }[]> {
    const seen: { name: string; ticked: boolean }[] = [];
    let top = await scrollTo(p, '.picker .grid', 0);
    for (;;) {
      seen.push(...(await drawnCells(p)));
      const next = await scrollTo(p, '.picker .grid', top + 300);
      if (next === top) return seen;
      top = next;
    }
  }

  it('every drawn box shows its entity under the Selected and Unselected facets, after ticks and through the whole grid', async () => {
    const p = page();
    await openPicker(p);
    expect(await counts(p)).toBe(`${ENTRIES} / ${ENTRIES}`);

    await facet(p, '☑ Selected');
    const unticked: string[] = [];
    for (let i = 0; i < 3; i++) {
      const first = p.locator('.picker .cell').first();
      unticked.push((await first.locator('.ename').textContent())!);
      await first.locator('input').click();
      await expect.poll(() => counts(p)).toBe(`${ENTRIES - 1 - i} / ${ENTRIES}`);
      // Every entity shown is selected, so every drawn box is ticked.
      expect((await drawnCells(p)).filter((c) => !c.ticked)).toEqual([]);
    }
    const selectedSeen = await throughTheGrid(p);
    expect(selectedSeen.length).toBeGreaterThan(ENTRIES - 3);
    expect(selectedSeen.filter((c) => !c.ticked || unticked.includes(c.name))).toEqual([]);

    await facet(p, 'All');
    const allSeen = await throughTheGrid(p);
    expect(new Set(allSeen.map((c) => c.name)).size).toBe(ENTRIES);
    expect(allSeen.filter((c) => c.ticked === unticked.includes(c.name))).toEqual([]);

    await facet(p, '☐ Unselected');
    expect((await drawnCells(p)).map((c) => c.name)).toEqual(unticked);
    for (let i = 0; i < 3; i++) {
      // Every entity shown is unselected, so no drawn box is ticked.
      expect((await drawnCells(p)).filter((c) => c.ticked)).toEqual([]);
      await p.locator('.picker .cell').first().locator('input').click();
      await expect.poll(() => counts(p)).toBe(`${ENTRIES - 2 + i} / ${ENTRIES}`);
    }
    expect(await drawnCells(p)).toEqual([]);

    // Unticked again under All, sorted the other way: the boxes follow their entities.
    await facet(p, 'All');
    for (const c of (await drawnCells(p)).slice(0, 2)) await p.locator('.picker .cell', { hasText: c.name }).locator('input').click();
    await p.getByLabel('Sort').selectOption('name-desc');
    const reversed = await throughTheGrid(p);
    const off = reversed.filter((c) => !c.ticked).map((c) => c.name);
    expect(off).toEqual(['rom0001.zip', 'rom0000.zip']);
    expect(reversed.length).toBeGreaterThanOrEqual(ENTRIES);
  });
});

describe('scrolling the wheel list up', () => {
  it('past rows of two lines measured for the first time moves the rows in view exactly as far as the scroll', async () => {
    const p = page();
    await scrollTo(p, '.list .rows', 'end');
    let steps = 0;
    let twoLines = 0;
    for (;;) {
      // The row in the middle of the view, and where it stands on the screen.
      const before = await p.evaluate(() => {
        const view = document.querySelector('.list .rows') as HTMLElement;
        const r = view.getBoundingClientRect();
        const el = document.elementFromPoint(r.left + 200, r.top + r.height / 2)!.closest<HTMLElement>('.row')!;
        return { wheel: el.dataset.wheel!, y: el.getBoundingClientRect().top, top: view.scrollTop };
      });
      if (before.top < 100) break;
      await p.locator('.list .rows').evaluate((el) => (el.scrollTop -= 100));
      await frames(p);
      const after = await p.evaluate((wheel) => {
        const el = [...document.querySelectorAll<HTMLElement>('.list .row')].find((r) => r.dataset.wheel === wheel)!;
        return el.getBoundingClientRect().top;
      }, before.wheel);
      expect({ step: steps, wheel: before.wheel, moved: Math.round((after - before.y) * 10) / 10 }).toEqual({ step: steps, wheel: before.wheel, moved: 100 });
      steps++;
      if (before.wheel.length > 40) twoLines++;
    }
    expect(steps).toBeGreaterThan(50);
    expect(twoLines).toBeGreaterThan(3);
    // The list ends where it began: the first wheel at the top.
    await scrollTo(p, '.list .rows', 0);
    const first = await p.locator('.list .rows').evaluate((view) => {
      const r = view.getBoundingClientRect();
      return document.elementFromPoint(r.left + 200, r.top + 5)!.closest<HTMLElement>('.row')!.dataset.wheel;
    });
    expect(first).toBe(names()[0]);
  });
});

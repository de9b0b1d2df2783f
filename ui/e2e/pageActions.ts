// What a user does on the page, and what the tests read back from it.
import type { Page } from 'playwright-core';

export const SOURCE = '(pick a Velarro folder, or type a path)';
export const DEST = '(pick destination, or type a path)';

export const row = (page: Page, wheel: string) => page.locator(`.list .row[data-wheel="${wheel}"]`);

export async function cells(page: Page, wheel: string): Promise<string[]> {
  return row(page, wheel)
    .locator(':scope > div')
    .evaluateAll((els) => els.map((e) => (e.textContent ?? '').replace(/\s+/g, ' ').trim()));
}

/** Records the scan overlay's texts while it is up, so a fast scan still shows that it was. */
export async function watchOverlay(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as { __overlay: string[] };
    w.__overlay = [];
    new MutationObserver(() => {
      const dlg = document.querySelector('.overlay .dlg');
      if (dlg) w.__overlay.push(dlg.textContent ?? '');
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}

export const overlaySeen = (page: Page) => page.evaluate(() => (window as unknown as { __overlay: string[] }).__overlay);

/** Scans `root` by typing it with blanks around and pressing Enter; a failed scan throws its alert. */
export async function scanSource(page: Page, root: string): Promise<void> {
  const field = page.getByPlaceholder(SOURCE);
  const alerted = new Promise<string>((resolve) => page.once('dialog', (d) => resolve(d.message())));
  await field.fill(`  ${root}  `);
  await field.press('Enter');
  const outcome = await Promise.race([page.locator('.list .row').first().waitFor().then(() => null), alerted]);
  if (outcome !== null) throw new Error(`the scan of ${root} failed: ${outcome}`);
  await page.locator('.overlay').waitFor({ state: 'detached' });
}

/** Commits a destination; waits for its free space when the folder already exists. */
export async function setDestination(page: Page, dest: string, expectFree = false): Promise<void> {
  const field = page.getByPlaceholder(DEST);
  const answered = page.waitForResponse((r) => r.url().endsWith('/ipc') && (r.request().postData() ?? '').includes('cmd_get_dest_info'));
  await field.fill(dest);
  await field.press('Enter');
  await answered;
  if (expectFree) await page.locator('.space', { hasText: 'Free: ' }).waitFor();
}

export async function tick(page: Page, wheel: string): Promise<void> {
  await row(page, wheel).locator('input[type=checkbox]').click();
}

export const selectedText = (page: Page) => page.locator('.space .selected').textContent();

/** The media row of the drawer whose name begins with `name`. */
export const mediaRow = (page: Page, name: string) =>
  page.locator('.tree li.dir:not(.indent)').filter({ has: page.locator('.name', { hasText: new RegExp(`^${name}`) }) });

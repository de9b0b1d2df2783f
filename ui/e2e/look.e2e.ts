// The page's look at the window's two sizes: dark colours, small fonts, the drawer, no scrolling.
import { describe, expect, it } from 'vitest';
import { screenshot } from './browser';
import { useSession } from './session';
import { mainInstallation } from './installation';
import { row, scanSource, setDestination } from './pageActions';

const session = useSession('quorvel-look-', (base) => mainInstallation(base).root);

describe.each([
  [1200, 800],
  [900, 600],
])('at %d x %d', (width, height) => {
  it('fills the window without document scrolling, in the dark look', async () => {
    const p = session.browser.page;
    await p.setViewportSize({ width, height });
    await p.goto(session.core.url);
    // The scan overlay's title and the space below it, read while the overlay is up.
    await p.evaluate(() => {
      const w = window as unknown as { __titleGap: string[] };
      w.__titleGap = [];
      new MutationObserver(() => {
        const h3 = document.querySelector('.overlay .dlg h3');
        if (h3) w.__titleGap.push(getComputedStyle(h3).marginBottom);
      }).observe(document.body, { subtree: true, childList: true });
    });
    await scanSource(p, session.fixture);
    await setDestination(p, session.base, true);
    await row(p, 'Arcade').locator('.name').click();
    await p.locator('aside h4').waitFor();
    const m = await p.evaluate(() => {
      const doc = document.scrollingElement!;
      const main = document.querySelector('main')!;
      const cs = (el: Element) => getComputedStyle(el);
      const fonts = new Set<string>();
      for (const el of document.querySelectorAll('main *')) {
        if (el.childNodes.length && [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent!.trim())) fonts.add(cs(el).fontSize);
      }
      // The second row's items, each by the middle of its line.
      const secondRow = [...document.querySelectorAll('.topbar .row.second > *')].map((el) => {
        const r = el.getBoundingClientRect();
        return { name: el.className.split(' ')[0], middle: Math.round(r.top + r.height / 2) };
      });
      const aside = document.querySelector('aside')!.getBoundingClientRect();
      const footer = document.querySelector('footer')!.getBoundingClientRect();
      // Every control of the top bar and the footer must be reachable, not cut off at the right.
      const clipped = [...document.querySelectorAll('.topbar input, .topbar button, .topbar select, .topbar .space, footer button')]
        .filter((el) => el.getBoundingClientRect().right > window.innerWidth)
        .map((el) => el.outerHTML.slice(0, 60));
      return {
        clipped,
        secondRow,
        titleGap: (window as unknown as { __titleGap: string[] }).__titleGap,
        scrollH: doc.scrollHeight,
        clientH: doc.clientHeight,
        scrollW: doc.scrollWidth,
        clientW: doc.clientWidth,
        mainH: main.getBoundingClientRect().height,
        bg: cs(main).backgroundColor,
        color: cs(main).color,
        family: cs(main).fontFamily,
        fonts: [...fonts],
        drawerW: aside.width,
        drawerRight: aside.right,
        footerBottom: footer.bottom,
        topbarBg: cs(document.querySelector('.topbar')!).backgroundColor,
        drawerBg: cs(document.querySelector('aside')!).backgroundColor,
      };
    });
    expect(m.clipped).toEqual([]);
    expect(m.titleGap.length).toBeGreaterThan(0);
    expect(new Set(m.titleGap)).toEqual(new Set(['12px']));
    const lines = new Set(m.secondRow.map((i) => i.middle));
    // At the default width the options, the profile bar and "Free: …" share one line.
    if (width >= 1200) expect(lines.size, JSON.stringify(m.secondRow)).toBe(1);
    expect(m.scrollH).toBe(m.clientH);
    expect(m.scrollW).toBe(m.clientW);
    expect(m.mainH).toBe(height);
    expect(m.footerBottom).toBe(height);
    expect(m.drawerW).toBe(360);
    expect(m.drawerRight).toBe(width);
    expect(m.bg).toBe('rgb(26, 29, 35)');
    expect(m.color).toBe('rgb(230, 232, 235)');
    expect(m.topbarBg).toBe('rgb(35, 39, 48)');
    expect(m.drawerBg).toBe('rgb(21, 24, 29)');
    expect(m.family).toBe('"Segoe UI", sans-serif');
    for (const f of m.fonts) {
      const px = parseFloat(f);
      expect(px, f).toBeGreaterThanOrEqual(8);
      expect(px, f).toBeLessThanOrEqual(14);
    }
    await screenshot(p, `main-${width}x${height}`);
  });
});

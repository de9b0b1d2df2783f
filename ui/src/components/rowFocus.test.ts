import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { rowFocus, type RowFocus } from './rowFocus';

// A list of ten rows K0..K9 of which only some are drawn, and not in list order, as a windowed
// list leaves them after a scroll; K3 has no box. `reach` draws a row on demand.
const COUNT = 10;
const NO_BOX = new Set([3]);
let view: HTMLElement;
let before: HTMLButtonElement;
let after: HTMLButtonElement;
let pinned: (string | null)[];
let reached: (string | null)[];
let focus: RowFocus;

function drawRow(key: string) {
  const row = document.createElement('div');
  row.className = 'row';
  row.tabIndex = 0;
  row.dataset.wheel = key;
  const box = document.createElement('input');
  box.type = 'checkbox';
  box.disabled = NO_BOX.has(Number(key.slice(1)));
  row.append(box);
  view.append(row);
}
const drawn = () => [...view.querySelectorAll<HTMLElement>('.row')].map((r) => r.dataset.wheel);
const stopOf = (key: string, box: boolean) => {
  const row = view.querySelector<HTMLElement>(`.row[data-wheel="${key}"]`)!;
  return box ? row.querySelector('input')! : row;
};
/** Where the focus is: "K4", "K4 box", or "before"/"after"/"(elsewhere)". */
function focused(): string {
  const el = document.activeElement;
  if (el === before) return 'before';
  if (el === after) return 'after';
  const row = el instanceof HTMLElement ? el.closest<HTMLElement>('.row') : null;
  if (row === null) return '(elsewhere)';
  return el === row ? row.dataset.wheel! : `${row.dataset.wheel} box`;
}
/** Sends a Tab keydown to the focused element, as the browser would; true when the list took it. */
function tab(init: KeyboardEventInit = {}): boolean {
  const e = new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true, ...init });
  document.activeElement!.dispatchEvent(e);
  return e.defaultPrevented;
}
const nextTask = () => new Promise((resolve) => setTimeout(resolve));

beforeEach(() => {
  before = document.createElement('button');
  after = document.createElement('button');
  view = document.createElement('div');
  document.body.append(before, view, after);
  for (const key of ['K5', 'K0', 'K2', 'K1', 'K4']) drawRow(key);
  pinned = [];
  reached = [];
  focus = rowFocus({
    view: () => view,
    count: () => COUNT,
    indexOf: (key) => (/^K\d$/.test(key) ? Number(key.slice(1)) : -1),
    keyAt: (i) => `K${i}`,
    hasBox: (i) => !NO_BOX.has(i),
    reach: (key) => {
      reached.push(key);
      if (key !== null && !drawn().includes(key)) drawRow(key);
    },
    pinned: (key) => pinned.push(key),
  });
  view.addEventListener('focusin', focus.focusIn);
  view.addEventListener('focusout', focus.focusOut);
  view.addEventListener('keydown', focus.keyDown);
});
afterEach(() => {
  document.body.replaceChildren();
});

describe('row focus', () => {
  it.each([
    // from, Shift, to: in list order whatever order the rows are drawn in, each row then its box
    ['K0', false, 'K0 box'],
    ['K0 box', false, 'K1'],
    ['K1 box', false, 'K2'],
    ['K2 box', false, 'K3'], // drawn for the step
    ['K4', true, 'K3'], // K3 has no box to stop at
    ['K2', true, 'K1 box'],
    ['K1 box', true, 'K1'],
    ['K5 box', false, 'K6'],
  ])('Tab from %s (Shift: %s) goes to %s', (from, shift, to) => {
    window.addEventListener('keydown', focus.noteTab, true);
    stopOf(from.split(' ')[0], from.endsWith('box')).focus();
    expect(tab({ shiftKey: shift })).toBe(true);
    expect(focused()).toBe(to);
    expect(reached.at(-1)).toBeNull();
    window.removeEventListener('keydown', focus.noteTab, true);
  });

  it('past either end leaves the step to the browser, from the last or first element the list has drawn', () => {
    for (const i of [9, 6, 7, 8]) drawRow(`K${i}`);
    stopOf('K9', true).focus();
    expect(tab()).toBe(false);
    expect(focused()).toBe('K8 box'); // the last element of the view, so the browser steps out of the list
    stopOf('K0', false).focus();
    expect(tab({ shiftKey: true })).toBe(false);
    expect(focused()).toBe('K5'); // the first element of the view
  });

  it('a Tab with a modifier, or from outside any row, is not the list\'s', () => {
    stopOf('K1', false).focus();
    for (const mod of ['altKey', 'ctrlKey', 'metaKey'] as const) {
      expect(tab({ [mod]: true })).toBe(false);
      expect(focused()).toBe('K1');
    }
    const e = new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true });
    document.activeElement!.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(false);
  });

  it('the web view\'s Shift+Tab, whose key is "Unidentified", steps back too', () => {
    stopOf('K2', false).focus();
    expect(tab({ key: 'Unidentified', code: 'Tab', shiftKey: true })).toBe(true);
    expect(focused()).toBe('K1 box');
  });

  it('Tab into the list reaches its first row, Shift+Tab its last stop; a click or a script is not redirected', async () => {
    window.addEventListener('keydown', focus.noteTab, true);
    // The browser's own step lands on the first or last element drawn, here K5 and K4.
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab' }));
    view.querySelector<HTMLElement>('.row[data-wheel="K5"]')!.dispatchEvent(new FocusEvent('focusin', { bubbles: true, relatedTarget: before }));
    expect(focused()).toBe('K0');
    await nextTask();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', shiftKey: true }));
    stopOf('K4', true).dispatchEvent(new FocusEvent('focusin', { bubbles: true, relatedTarget: after }));
    expect(focused()).toBe('K9 box');
    expect(reached).toEqual(['K0', null, 'K9', null]);
    await nextTask();
    after.focus();
    stopOf('K4', false).focus();
    expect(focused()).toBe('K4');
    window.removeEventListener('keydown', focus.noteTab, true);
  });

  it('reports the row holding the focus, and null only once the focus leaves the list', () => {
    stopOf('K2', true).focus();
    stopOf('K4', false).focus();
    expect(pinned.at(-1)).toBe('K4');
    stopOf('K4', false).dispatchEvent(new FocusEvent('focusout', { bubbles: true, relatedTarget: stopOf('K1', true) }));
    expect(pinned.at(-1)).toBe('K4');
    stopOf('K4', false).dispatchEvent(new FocusEvent('focusout', { bubbles: true, relatedTarget: after }));
    expect(pinned.at(-1)).toBeNull();
    expect(pinned.filter((k) => k !== null)).toEqual(['K2', 'K4']);
  });
});

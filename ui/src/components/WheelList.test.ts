import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { get } from 'svelte/store';
import WheelList from './WheelList.svelte';
import { compareNames } from './nameOrder';
import { scanResult, selection, sizes } from '../state/stores';
import { setWheelChecked } from '../state/mutations';
import { settle } from '../test/fakeShell';
import { scan, wheel } from '../test/fixtures';

// The drawn rows from the top down, as they stand on the screen (their elements stand in any order).
const rowNames = () =>
  [...document.querySelectorAll<HTMLElement>('.row')].sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top)).map((r) => r.dataset.wheel);
const row = (name: string) => document.querySelector(`.row[data-wheel="${name}"]`) as HTMLElement;
type Col = 'box' | 'name' | 'media' | 'roms' | 'total';
/** The texts of a row's cells in the columns named, as a person reads them. */
const cells = (name: string, ...cols: Col[]) =>
  cols.map((c) => row(name).querySelector(`[data-col="${c}"]`)!.textContent!.replace(/\s+/g, ' ').trim());
const SIZES: Col[] = ['media', 'roms', 'total'];
const ALL: Col[] = ['box', 'name', ...SIZES];
const header = (col: Col) => document.querySelector(`.head [data-col="${col}"]`) as HTMLElement;

beforeEach(() => {
  scanResult.set(
    scan([
      wheel('Nes', { media_size_full: 2048, media_size_min: 1024, rom_size_full: 10_240, rom_folder_keys: ['shared'] }),
      wheel('Arcade', { media_size_full: 10, media_size_min: 0, rom_size_full: 0 }),
      wheel('Famicom', { media_size_full: 1024, media_size_min: 1024, rom_size_full: 4096, rom_folder_keys: ['shared'] }),
      wheel('Empty', { has_media_folder: false, rom_paths: [], media_size_full: 0, media_size_min: 0, rom_size_full: 0 }),
    ]),
  );
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('wheel list', () => {
  it('sorts by name and by total through three states each', async () => {
    render(WheelList);
    expect(rowNames()).toEqual(['Nes', 'Arcade', 'Famicom', 'Empty']);
    await fireEvent.click(header('name'));
    expect(header('name').textContent!.trim()).toBe('Wheel ▲');
    expect(rowNames()).toEqual(['Arcade', 'Empty', 'Famicom', 'Nes']);
    await fireEvent.click(header('name'));
    expect(rowNames()).toEqual(['Nes', 'Famicom', 'Empty', 'Arcade']);
    await fireEvent.click(header('total'));
    expect(header('name').textContent!.trim()).toBe('Wheel');
    expect(header('total').querySelector('.sub')!.textContent).toBe('sel ▼');
    expect(rowNames()).toEqual(['Nes', 'Famicom', 'Arcade', 'Empty']);
    await fireEvent.keyDown(header('total'), { key: 'Enter' });
    expect(rowNames()).toEqual(['Empty', 'Arcade', 'Famicom', 'Nes']);
    await fireEvent.keyDown(header('total'), { key: ' ' });
    expect(rowNames()).toEqual(['Nes', 'Arcade', 'Famicom', 'Empty']);
  });

  it('shows scan fallbacks right after a tick, then the computed sizes, and the shared figure', async () => {
    render(WheelList);
    expect(cells('Nes', ...SIZES)).toEqual(['0 B / 2.0 KB (1.0 KB)', '0 B / 10 KB', '0 B']);
    setWheelChecked('Nes', true);
    setWheelChecked('Famicom', true);
    await settle(1);
    expect(cells('Nes', ...SIZES)).toEqual(['1.0 KB / 2.0 KB (1.0 KB)', '10 KB / 10 KB', '11 KB']);
    sizes.set({
      total: 3072,
      perWheelMedia: { Nes: 1024, Famicom: 1024 },
      perWheelRom: { Nes: 1024, Famicom: 0 },
      perWheelRomShared: { Nes: 0, Famicom: 512 },
      perWheelSharedWith: { Nes: null, Famicom: 'Nes' },
    });
    await settle(1);
    expect(cells('Nes', ...SIZES)).toEqual(['1.0 KB / 2.0 KB (1.0 KB)', '1.0 KB / 10 KB', '2.0 KB']);
    expect(cells('Famicom', 'roms', 'total')).toEqual(['512 B = Nes', '1.0 KB']);
    expect(row('Famicom').querySelector('.shared')!.getAttribute('title')).toBe('Shared ROM folder — counted under Nes');
  });

  it('marks a wheel without media and disables its box', () => {
    selection.update((s) => {
      s.wheels.Empty = { checked: true, media_overrides: {}, rom_overrides: {} };
      return s;
    });
    render(WheelList);
    const r = row('Empty');
    expect(r.classList.contains('nomedia')).toBe(true);
    expect(cells('Empty', ...ALL)).toEqual(['', 'Empty ⓘ no media', '—', '—', '0 B']);
    expect(r.querySelector('.name')!.textContent).toBe('Empty  ⓘ no media');
    const cb = r.querySelector('input')!;
    expect(cb.disabled).toBe(true);
    expect(cb.checked).toBe(true);
  });

  it('the box ticks without asking for its wheel; the row asks; keys on the box ask without ticking; the wheel shown is marked', async () => {
    const asked: string[] = [];
    const { rerender } = render(WheelList, { props: { focusedWheel: null, onFocusWheel: (name: string) => asked.push(name) } });
    const cb = row('Arcade').querySelector('input')!;
    await fireEvent.click(cb);
    expect(get(selection).wheels.Arcade.checked).toBe(true);
    expect(asked).toEqual([]);
    await fireEvent.click(row('Arcade').querySelector('.name')!);
    expect(asked).toEqual(['Arcade']);
    // The list marks only the wheel it is given.
    expect(document.querySelector('.row.focused')).toBeNull();
    await rerender({ focusedWheel: 'Arcade' });
    expect([...document.querySelectorAll<HTMLElement>('.row.focused')].map((r) => r.dataset.wheel)).toEqual(['Arcade']);
    await fireEvent.keyDown(row('Nes').querySelector('input')!, { key: ' ' });
    expect(asked).toEqual(['Arcade', 'Nes']);
    expect(get(selection).wheels.Nes).toBeUndefined();
  });
});

describe('wheel list of many wheels', () => {
  const scrollTo = async (top: number) => {
    const rows = document.querySelector('.rows') as HTMLElement;
    Object.defineProperty(rows, 'scrollTop', { value: top, configurable: true });
    await fireEvent.scroll(rows);
  };

  it('draws only the rows in view, each where the whole list puts it, and follows the scroll', async () => {
    // A view 230 px high; rows are not laid out here, so each counts as one line of 23 px.
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(230);
    scanResult.set(scan(Array.from({ length: 500 }, (_, i) => wheel(`W${i}`))));
    render(WheelList);
    expect(rowNames()[0]).toBe('W0');
    expect(rowNames().length).toBeLessThan(100);
    expect((document.querySelector('.spacer') as HTMLElement).style.height).toBe(`${500 * 23}px`);
    await scrollTo(300 * 23);
    expect(rowNames()).toContain('W300');
    expect(rowNames()).not.toContain('W0');
    expect(row('W300').style.top).toBe(`${300 * 23}px`);
    await fireEvent.click(row('W305').querySelector('input')!);
    expect(get(selection).wheels.W305.checked).toBe(true);
    await fireEvent.click(header('name'));
    const drawnNames = rowNames() as string[];
    expect(drawnNames).toEqual([...drawnNames].sort(compareNames));
  });

  it('fills the elements of rows scrolled away with the rows scrolled in, each showing its own wheel', async () => {
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(230);
    scanResult.set(scan(Array.from({ length: 500 }, (_, i) => wheel(`W${i}`, i === 301 ? { has_media_folder: false, rom_paths: [] } : {}))));
    render(WheelList, { focusedWheel: 'W0' });
    await fireEvent.click(row('W0').querySelector('input')!);
    const first = row('W0');
    const elements = new Set(document.querySelectorAll('.row'));
    await scrollTo(300 * 23);
    // Every element drawn before is still drawn, and the one that held W0 holds another wheel.
    expect([...elements].every((r) => r.isConnected)).toBe(true);
    expect(first.dataset.wheel).not.toBe('W0');
    const shown = [...document.querySelectorAll<HTMLElement>('.row')];
    expect(shown.filter((r) => r.classList.contains('focused'))).toEqual([]);
    expect(shown.filter((r) => r.querySelector('input')!.checked)).toEqual([]);
    expect(shown.filter((r) => r.classList.contains('nomedia')).map((r) => r.dataset.wheel)).toEqual(['W301']);
    expect(row('W301').querySelector('input')!.disabled).toBe(true);
    expect(row('W300').querySelector('input')!.disabled).toBe(false);
    expect(cells('W300', ...ALL)).toEqual(['', 'W300', '0 B / 1000 B (400 B)', '0 B / 4.9 KB', '0 B']);
    await scrollTo(0);
    expect(row('W0').querySelector('input')!.checked).toBe(true);
    expect(row('W0').classList.contains('focused')).toBe(true);
    expect(cells('W0', ...ALL)).toEqual(['', 'W0', '400 B / 1000 B (400 B)', '4.9 KB / 4.9 KB', '5.3 KB']);
  });

  it('keeps the row that holds the keyboard focus drawn, with its neighbours, and focused in the same element', async () => {
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(230);
    scanResult.set(scan(Array.from({ length: 500 }, (_, i) => wheel(`W${i}`))));
    render(WheelList);
    const box = row('W2').querySelector('input')!;
    box.focus();
    await scrollTo(300 * 23);
    expect(rowNames().slice(0, 3)).toEqual(['W1', 'W2', 'W3']);
    expect(rowNames()).toContain('W300');
    expect(document.activeElement).toBe(box);
    await scrollTo(0);
    await scrollTo(480 * 23);
    expect(document.activeElement).toBe(box);
    expect(box.closest<HTMLElement>('.row')!.dataset.wheel).toBe('W2');
    await fireEvent.focusOut(box, { relatedTarget: document.body });
    expect(rowNames()).not.toContain('W2');
  });

  it('Tab and Shift+Tab go to the next and previous row in list order, wherever the view is', async () => {
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(230);
    scanResult.set(scan(Array.from({ length: 500 }, (_, i) => wheel(`W${i}`, i === 3 ? { has_media_folder: false, rom_paths: [] } : {}))));
    const asked: string[] = [];
    render(WheelList, { props: { onFocusWheel: (name: string) => asked.push(name) } });
    const focused = () => {
      const el = document.activeElement as HTMLElement;
      const r = el.closest<HTMLElement>('.row');
      return r === null ? '(outside)' : `${r.dataset.wheel}${el === r ? '' : ' box'}`;
    };
    const press = async (shift = false) => {
      const sent = await fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey: shift });
      return sent; // false: the list moved the focus itself
    };
    row('W2').querySelector('input')!.focus();
    await scrollTo(300 * 23);
    expect(await press()).toBe(false);
    expect(focused()).toBe('W3');
    // W3 has no media: its box takes no focus.
    expect(await press()).toBe(false);
    expect(focused()).toBe('W4');
    await scrollTo(0);
    await scrollTo(400 * 23);
    expect(await press(true)).toBe(false);
    expect(focused()).toBe('W3');
    expect(await press(true)).toBe(false);
    expect(focused()).toBe('W2 box');
    expect(await press(true)).toBe(false);
    expect(focused()).toBe('W2');
    await fireEvent.click(document.activeElement!);
    expect(asked).toEqual(['W2']);
  });

  it('past either end the browser takes the focus on, from the first or last element of the list', async () => {
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(230);
    scanResult.set(scan(Array.from({ length: 3 }, (_, i) => wheel(`W${i}`))));
    render(WheelList);
    row('W0').focus();
    expect(await fireEvent.keyDown(row('W0'), { key: 'Tab', shiftKey: true })).toBe(true);
    row('W2').querySelector('input')!.focus();
    expect(await fireEvent.keyDown(document.activeElement!, { key: 'Tab' })).toBe(true);
    const stops = [...document.querySelectorAll<HTMLElement>('.row, .row input')];
    expect(document.activeElement).toBe(stops[stops.length - 1]);
  });
});

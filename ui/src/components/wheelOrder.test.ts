import { describe, expect, it } from 'vitest';
import { freshSelection, emptySizes } from '../state/stores';
import { hasNoMedia, nextNameSort, nextTotalSort, orderWheels, sizeEntries, sizeEntry, type WheelSort } from './wheelOrder';
import { wheel } from '../test/fixtures';

describe('sort cycles', () => {
  it('each header cycles through its three states and restarts the other', () => {
    const clicks = (start: WheelSort, next: (m: WheelSort) => WheelSort, n: number) => {
      const seen: WheelSort[] = [];
      let m = start;
      for (let i = 0; i < n; i++) seen.push((m = next(m)));
      return seen;
    };
    expect(clicks('menu', nextNameSort, 3)).toEqual(['name-asc', 'name-desc', 'menu']);
    expect(clicks('menu', nextTotalSort, 3)).toEqual(['size-desc', 'size-asc', 'menu']);
    expect(nextTotalSort('name-desc')).toBe('size-desc');
    expect(nextNameSort('size-asc')).toBe('name-asc');
  });
});

describe('orderWheels', () => {
  const ws = [
    wheel('beta', { media_size_full: 10, rom_size_full: 0 }),
    wheel('Alpha', { media_size_full: 5, rom_size_full: 5 }),
    wheel('Game 2', { media_size_full: 1, rom_size_full: 1 }),
    wheel('Game 10', { media_size_full: 30, rom_size_full: 0 }),
    wheel('alpha', { media_size_full: 0, rom_size_full: 10 }),
  ];
  const order = (mode: WheelSort) => orderWheels(ws, mode).map((w) => w.name);

  it('keeps menu order, sorts names case-insensitively with digits as characters', () => {
    expect(order('menu')).toEqual(['beta', 'Alpha', 'Game 2', 'Game 10', 'alpha']);
    expect(order('name-asc')).toEqual(['alpha', 'Alpha', 'beta', 'Game 10', 'Game 2']);
    expect(order('name-desc')).toEqual(['Game 2', 'Game 10', 'beta', 'Alpha', 'alpha']);
  });

  it('sorts by the full source size, equal sizes in scan order both ways', () => {
    expect(order('size-desc')).toEqual(['Game 10', 'beta', 'Alpha', 'alpha', 'Game 2']);
    expect(order('size-asc')).toEqual(['Game 2', 'beta', 'Alpha', 'alpha', 'Game 10']);
  });

  it('never reorders the scan result itself', () => {
    order('name-asc');
    expect(ws[0].name).toBe('beta');
  });
});

describe('sizeEntry', () => {
  const w = wheel('A', { media_size_full: 1000, media_size_min: 400, rom_size_full: 5000 });

  it('an unchecked wheel takes nothing, whatever sizes hold', () => {
    const sizes = { ...emptySizes(), perWheelMedia: { A: 9 }, perWheelRom: { A: 9 } };
    expect(sizeEntry(w, freshSelection(), sizes)).toEqual({ media: 0, rom: 0, shared: 0, sharedWith: null });
  });

  it('a checked wheel falls back to the scan figures until sizes arrive', () => {
    const sel = freshSelection();
    sel.wheels.A = { checked: true, media_overrides: {}, rom_overrides: {} };
    expect(sizeEntry(w, sel, emptySizes())).toEqual({ media: 400, rom: 5000, shared: 0, sharedWith: null });
    sel.options.min_wheel_media = false;
    expect(sizeEntry(w, sel, emptySizes()).media).toBe(1000);
    const sizes = { total: 0, perWheelMedia: { A: 7 }, perWheelRom: { A: 0 }, perWheelRomShared: { A: 300 }, perWheelSharedWith: { A: 'Z' } };
    expect(sizeEntry(w, sel, sizes)).toEqual({ media: 7, rom: 0, shared: 300, sharedWith: 'Z' });
  });

  it('no media means neither a media folder nor ROM folders', () => {
    expect(hasNoMedia(wheel('x', { has_media_folder: false, rom_paths: [] }))).toBe(true);
    expect(hasNoMedia(wheel('x', { has_media_folder: false }))).toBe(false);
    expect(hasNoMedia(wheel('x', { rom_paths: [] }))).toBe(false);
  });
});

describe('sizeEntries', () => {
  it('gives every wheel its entry and keeps the object of each entry a change leaves as it was', () => {
    const ws = [wheel('A'), wheel('B'), wheel('C')];
    const sel = freshSelection();
    sel.wheels.A = { checked: true, media_overrides: {}, rom_overrides: {} };
    const first = sizeEntries(ws, sel, emptySizes());
    expect(first.get('A')).toEqual({ media: 400, rom: 5000, shared: 0, sharedWith: null });
    expect(first.get('B')).toEqual({ media: 0, rom: 0, shared: 0, sharedWith: null });
    sel.wheels.B = { checked: true, media_overrides: {}, rom_overrides: {} };
    const second = sizeEntries(ws, sel, emptySizes(), first);
    expect(second.get('A')).toBe(first.get('A'));
    expect(second.get('C')).toBe(first.get('C'));
    expect(second.get('B')).not.toBe(first.get('B'));
    expect(second.get('B')).toEqual({ media: 400, rom: 5000, shared: 0, sharedWith: null });
  });

  it('works a wheel out again when its selection entry, the sizes, the option or the scan change, and only then', () => {
    const ws = [wheel('A'), wheel('B')];
    const sel = freshSelection();
    sel.wheels.A = { checked: true, media_overrides: {}, rom_overrides: {} };
    sel.wheels.B = { checked: true, media_overrides: {}, rom_overrides: {} };
    const sizes = emptySizes();
    const first = sizeEntries(ws, sel, sizes);
    // The same inputs: the same objects, even for an entry the call before had made anew.
    const second = sizeEntries(ws, sel, sizes, first);
    expect(second.get('A')).toBe(first.get('A'));
    expect(second.get('B')).toBe(first.get('B'));
    // New sizes: every wheel is looked up in them.
    const computed = emptySizes();
    computed.perWheelMedia = { A: 7, B: 400 };
    const third = sizeEntries(ws, sel, computed, second);
    expect(third.get('A')!.media).toBe(7);
    expect(third.get('B')).toBe(second.get('B'));
    // The option: the fallback of a wheel without computed figures follows it.
    sel.options.min_wheel_media = false;
    expect(sizeEntries(ws, sel, emptySizes(), third).get('B')!.media).toBe(1000);
    // A wheel unticked through a new entry object.
    const fourth = sizeEntries(ws, sel, computed, third);
    sel.wheels.A = { ...sel.wheels.A, checked: false };
    expect(sizeEntries(ws, sel, computed, fourth).get('A')).toEqual({ media: 0, rom: 0, shared: 0, sharedWith: null });
    // A new scan with other figures for the same names.
    const rescanned = [{ ...wheel('A'), media_size_min: 1 }, wheel('B')];
    sel.wheels.A = { ...sel.wheels.A, checked: true };
    sel.options.min_wheel_media = true;
    const fifth = sizeEntries(ws, sel, emptySizes(), fourth);
    expect(sizeEntries(rescanned, sel, emptySizes(), fifth).get('A')!.media).toBe(1);
  });
});


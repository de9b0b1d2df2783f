import { describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { selection } from '../state/stores';
import { setRomFolderSel, setRomOverride } from '../state/mutations';
import {
  deselectAll,
  entityRows,
  extensionOf,
  extFacetValue,
  listingCounts,
  passRows,
  romExtOnly,
  selectAll,
  selectFiltered,
  sizeBucket,
  sortRows,
  stableSort,
  virtualWindow,
  wildcardMatcher,
  withSelected,
  type EntityRow,
  type Facets,
  type FolderSelections,
  type RomSort,
} from './romRows';
import { dir, file, source } from '../test/fixtures';
import type { RomSourceListing } from '../state/types';

const ALL: Facets = { status: 'all', kind: 'all', ext: 'all', bucket: 'all' };
const names = (rows: { entity: { name: string } }[]) => rows.map((r) => r.entity.name);
// The grid's rows and counts as the picker works them out: sorted once, then filtered.
const shown = (rows: EntityRow[], listing: RomSourceListing[], folders: FolderSelections, facets: Facets, filter: string, sort: RomSort = 'name-asc') =>
  passRows(sortRows(rows, sort), listing, folders, facets, filter);
const facetCounts = (rows: EntityRow[], listing: RomSourceListing[], folders: FolderSelections) => withSelected(listingCounts(rows), rows, listing, folders);

describe('wildcardMatch', () => {
  it.each<[string, string, boolean]>([
    ['', 'anything', true],
    ['street*', 'Street Fighter II.zip', true],
    ['street*', 'the street', false],
    ['*2.zip', 'sf2.zip', true],
    ['*2.zip', 'sf2.zip.bak', false],
    ['*.ZIP', 'pacman.zip', true],
    ['pacman.zip', 'PACMAN.ZIP', true],
    ['pacman', 'pacman.zip', false],
    ['?', 'a', true],
    ['?', 'ab', false],
    ['?', '', false],
    ['  ', '  ', true],
    ['  ', ' ', false],
    ['a.c', 'abc', false],
    ['[ab]', 'a', false],
    ['[ab]', '[AB]', true],
    ['(x)+', '(x)+', true],
    ['(x)+', 'xx', false],
    ['a\\b', 'a\\b', true],
    ['^$|{}', '^$|{}', true],
    ['*a*b*c*', 'xxaYYbZZcQQ', true],
    ['*a*b*c*', 'xxaYYcZZbQQ', false],
    ['**', '', true],
    ['?é', 'xÉ', true],
    ['?', '😀', true],
    ['@[\\]^', '`{|}~', false],
    ['A?Z', 'a-z', true],
    ['*.zip', 'Été.ZIP', true],
    ['été*', 'ÉTÉ 2.zip', true],
  ])('%j against %j', (pattern, name, expected) => {
    expect(wildcardMatcher(pattern)(name)).toBe(expected);
  });

  // Patterns of stars and ASCII take a quicker way; where that way could go wrong (texts that
  // overlap, repeat or meet at the ends), it must agree with the character-by-character test.
  it.each<[string, string, boolean]>([
    ['ab*ab', 'abab', true],
    ['ab*ab', 'aba', false],
    ['ab*ba', 'aba', false],
    ['a*a', 'a', false],
    ['a*a', 'aa', true],
    ['*a*a*', 'aa', true],
    ['*aa*aa', 'aaaa', true],
    ['*aa*aa', 'aaa', false],
    ['*ab*b', 'abab', true],
    ['rom0*1*', 'ROM00123.zip', true],
    ['rom0*1*', 'rom0023.zip', false],
    ['a**b', 'ab', true],
    ['*', '', true],
  ])('stars: %j against %j', (pattern, name, expected) => {
    expect(wildcardMatcher(pattern)(name)).toBe(expected);
    expect(wildcardMatcher(pattern)(name, null)).toBe(expected);
  });

  it('takes linear-ish time on hostile patterns', () => {
    const name = 'a'.repeat(5000);
    expect(wildcardMatcher('*a*a*a*a*a*a*a*a*a*a*b')(name)).toBe(false);
  });
});

describe('stableSort', () => {
  it('orders as a stable sort does, whatever runs the input holds', () => {
    let seed = 7;
    const random = (n: number) => Math.floor(((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648) * n);
    const byKey = (a: { k: number }, b: { k: number }) => a.k - b.k;
    for (let t = 0; t < 600; t++) {
      const items = Array.from({ length: random(40) }, (_, i) => ({ k: random(t % 3 === 0 ? 3 : 20), i }));
      // Some inputs already in order, some in the reverse order, with equal keys among them.
      if (t % 5 === 0) items.sort(byKey);
      if (t % 7 === 0) items.sort((a, b) => b.k - a.k);
      const before = [...items];
      expect(stableSort(items, byKey)).toEqual([...items].sort(byKey));
      expect(items).toEqual(before);
    }
  });
});

describe('extensions and buckets', () => {
  it.each([
    ['a.zip', 'zip'],
    ['A.ZiP', 'zip'],
    ['readme', ''],
    ['trailing.', ''],
    ['.hidden', 'hidden'],
    ['x.tar.gz', 'gz'],
  ])('extensionOf(%j) = %j', (name, ext) => {
    expect(extensionOf(name)).toBe(ext);
  });

  it('folders and extension-less files have their own facet values', () => {
    expect(extFacetValue(dir('Arcade.v2'))).toBe('(folder)');
    expect(extFacetValue(file('readme'))).toBe('(none)');
    expect(extFacetValue(file('dot.'))).toBe('(none)');
  });

  it.each([
    [0, '<100KB'],
    [102_399, '<100KB'],
    [102_400, '100KB-1MB'],
    [1_048_575, '100KB-1MB'],
    [1_048_576, '1MB-10MB'],
    [10_485_760, '10MB-100MB'],
    [104_857_599, '10MB-100MB'],
    [104_857_600, '>100MB'],
  ])('sizeBucket(%d) = %s', (bytes, label) => {
    expect(sizeBucket(bytes)).toBe(label);
  });
});

describe('rows, facets and sorting', () => {
  const listing = [source('k1', [file('a.zip', { size: 5 }), dir('Arcade', { size: 200_000 }), file('b.7z', { size: 7 }), file('readme', { size: 1 })])];

  it('facet counts follow the entity order and ignore the filter', () => {
    const rows = entityRows(listing);
    const c = facetCounts(rows, listing, {});
    expect([...c.exts]).toEqual([
      ['zip', 1],
      ['(folder)', 1],
      ['7z', 1],
      ['(none)', 1],
    ]);
    expect(c).toMatchObject({ all: 4, sel: 4, unsel: 0, file: 3, dir: 1 });
    expect([...c.buckets]).toEqual([
      ['<100KB', 3],
      ['100KB-1MB', 1],
    ]);
  });

  it('selection counts follow the store, unknown keys count as all selected', () => {
    const rows = entityRows(listing);
    setRomFolderSel('k1', false, { 'a.zip': true });
    const c = facetCounts(rows, listing, get(selection).rom_folder_sel);
    expect(c).toMatchObject({ sel: 1, unsel: 3 });
  });

  it('folds extensions that differ in case into one value, and lists nothing without a listing', () => {
    const l = [source('k', [file('A.ZIP'), file('b.zip'), file('c.')])];
    expect([...facetCounts(entityRows(l), l, {}).exts]).toEqual([
      ['zip', 2],
      ['(none)', 1],
    ]);
    const empty = facetCounts(entityRows(null), [], {});
    expect(empty).toMatchObject({ all: 0, sel: 0, unsel: 0, file: 0, dir: 0 });
    expect(empty.exts.size + empty.buckets.size).toBe(0);
  });

  it('filters by every facet and the pattern together', () => {
    const rows = entityRows(listing);
    setRomOverride('k1', 'b.7z', false);
    const folders = get(selection).rom_folder_sel;
    const f = (facets: Partial<Facets>, filter = '') => names(shown(rows, listing, folders, { ...ALL, ...facets }, filter));
    expect(f({})).toEqual(['a.zip', 'Arcade', 'b.7z', 'readme']);
    expect(f({ status: 'selected' })).toEqual(['a.zip', 'Arcade', 'readme']);
    expect(f({ status: 'unselected' })).toEqual(['b.7z']);
    expect(f({ kind: 'dir' })).toEqual(['Arcade']);
    expect(f({ kind: 'file', ext: '(none)' })).toEqual(['readme']);
    expect(f({ bucket: '100KB-1MB' })).toEqual(['Arcade']);
    expect(f({}, 'a*')).toEqual(['a.zip', 'Arcade']);
    expect(f({ kind: 'file' }, 'a*')).toEqual(['a.zip']);
  });

  it('sorts stably across folders in each mode', () => {
    const l = [source('k1', [file('b', { size: 2 }), file('a', { size: 1 }), file('same', { size: 5 })]), source('k2', [file('A', { size: 1 }), file('same', { size: 5 }), file('c10', { size: 3 }), file('c2', { size: 3 })])];
    const rows = entityRows(l);
    const sorted = (mode: 'name-asc' | 'name-desc' | 'size-asc' | 'size-desc') =>
      shown(rows, l, {}, ALL, '', mode).map((r) => `${r.rootIdx}:${r.entity.name}`);
    expect(sorted('name-asc')).toEqual(['0:a', '1:A', '0:b', '1:c10', '1:c2', '0:same', '1:same']);
    expect(sorted('name-desc')).toEqual(['0:same', '1:same', '1:c2', '1:c10', '0:b', '1:A', '0:a']);
    expect(sorted('size-desc')).toEqual(['0:same', '1:same', '1:c10', '1:c2', '0:b', '0:a', '1:A']);
    expect(sorted('size-asc')).toEqual(['0:a', '1:A', '0:b', '1:c10', '1:c2', '0:same', '1:same']);
  });
});

describe('virtualWindow', () => {
  const picker = { height: 440, columns: 3, rowHeight: 22, overscan: 6 };
  it.each([
    ['top of 1000 rows', { ...picker, scrollTop: 0, count: 1000 }, { startRow: 0, endRow: 26, offsetY: 0, totalHeight: 7348, startIndex: 0, endIndex: 78 }],
    ['scrolled', { ...picker, scrollTop: 2200, count: 1000 }, { startRow: 94, endRow: 126, offsetY: 2068, totalHeight: 7348, startIndex: 282, endIndex: 378 }],
    ['nothing', { ...picker, scrollTop: 0, count: 0 }, { startRow: 0, endRow: 0, offsetY: 0, totalHeight: 0, startIndex: 0, endIndex: 0 }],
    ['not measured yet', { ...picker, scrollTop: 0, height: 0, count: 100 }, { startRow: 0, endRow: 6, offsetY: 0, totalHeight: 748, startIndex: 0, endIndex: 18 }],
    ['scrolled past the end', { ...picker, scrollTop: 99999, count: 10 }, { startRow: 3, endRow: 4, offsetY: 66, totalHeight: 88, startIndex: 9, endIndex: 12 }],
  ])('%s', (_label, a, expected) => {
    expect(virtualWindow(a.scrollTop, a.height, a.count, a.columns, a.rowHeight, a.overscan)).toEqual(expected);
  });
});

describe('bulk actions', () => {
  const listing = [
    source('k1', [file('a.zip', { size: 1, matches_rom_ext: true }), file('b.txt', { size: 1, matches_rom_ext: false }), dir('sub')]),
    source('k2', [file('c.zip', { size: 1, matches_rom_ext: true }), file('d.nfo', { size: 1, matches_rom_ext: false })]),
  ];

  it('select and deselect all replace each folder entry and drop overrides', () => {
    setRomOverride('k1', 'a.zip', false);
    selectAll(listing);
    expect(get(selection).rom_folder_sel).toEqual({ k1: { default_on: true, overrides: {} }, k2: { default_on: true, overrides: {} } });
    deselectAll(listing);
    expect(get(selection).rom_folder_sel).toEqual({ k1: { default_on: false, overrides: {} }, k2: { default_on: false, overrides: {} } });
  });

  it('select filtered adds true overrides only for the filtered rows, one patch per folder', () => {
    setRomFolderSel('k1', false, { 'b.txt': false });
    const rows = entityRows(listing);
    const filtered = shown(rows, listing, get(selection).rom_folder_sel, ALL, '*.zip');
    let notifications = 0;
    const stop = selection.subscribe(() => notifications++);
    notifications = 0;
    selectFiltered(filtered, listing);
    stop();
    expect(notifications).toBe(2);
    expect(get(selection).rom_folder_sel).toEqual({
      k1: { default_on: false, overrides: { 'b.txt': false, 'a.zip': true } },
      k2: { default_on: true, overrides: { 'c.zip': true } },
    });
  });

  it('select filtered with no filter, then deselect all, leaves nothing ticked', () => {
    const rows = entityRows(listing);
    selectFiltered(shown(rows, listing, {}, ALL, ''), listing);
    expect(facetCounts(rows, listing, get(selection).rom_folder_sel).sel).toBe(5);
    deselectAll(listing);
    expect(facetCounts(rows, listing, get(selection).rom_folder_sel).sel).toBe(0);
  });

  it('rom-ext only unticks non-matching files and keeps folders ticked', () => {
    romExtOnly(listing);
    expect(get(selection).rom_folder_sel).toEqual({
      k1: { default_on: true, overrides: { 'b.txt': false } },
      k2: { default_on: true, overrides: { 'd.nfo': false } },
    });
    const noExt = [source('k3', [file('x.zip', { size: 1, matches_rom_ext: false }), dir('d')], '')];
    romExtOnly(noExt);
    const rows = entityRows(noExt);
    expect(names(shown(rows, noExt, get(selection).rom_folder_sel, { ...ALL, status: 'selected' }, ''))).toEqual(['d']);
  });
});

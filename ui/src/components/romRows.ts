// The ROM picker's rows: wildcard filter, facets and their counts, sorting, and bulk actions.
import { isRomSelected, patchRomOverrides, setRomFolderSel } from '../state/mutations';
import { getOwn, setOwn } from '../state/records';
import type { BoolMap, RomEntity, RomFolderSel, RomSourceListing } from '../state/types';
import { compareNames } from './nameOrder';

export type RomSort = 'name-asc' | 'name-desc' | 'size-desc' | 'size-asc';
export type StatusFacet = 'all' | 'selected' | 'unselected';
export type KindFacet = 'all' | 'file' | 'dir';

export interface Facets {
  status: StatusFacet;
  kind: KindFacet;
  ext: string;
  bucket: string;
}

export interface EntityRow {
  entity: RomEntity;
  rootIdx: number;
  /** The name lower-cased when it is ASCII only (else null), worked out once for the filter. */
  lower?: string | null;
}

export const SIZE_BUCKETS = ['<100KB', '100KB-1MB', '1MB-10MB', '10MB-100MB', '>100MB'] as const;

export function sizeBucket(bytes: number): string {
  if (bytes < 102_400) return SIZE_BUCKETS[0];
  if (bytes < 1_048_576) return SIZE_BUCKETS[1];
  if (bytes < 10_485_760) return SIZE_BUCKETS[2];
  if (bytes < 104_857_600) return SIZE_BUCKETS[3];
  return SIZE_BUCKETS[4];
}

export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

export function extFacetValue(entity: RomEntity): string {
  if (entity.kind === 'dir') return '(folder)';
  return extensionOf(entity.name) || '(none)';
}

function sameLetter(a: string, b: string): boolean {
  return a === b || a.toLowerCase() === b.toLowerCase() || a.toUpperCase() === b.toUpperCase();
}

function isAscii(text: string): boolean {
  for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) > 0x7f) return false;
  return true;
}

// ASCII letters are the only ASCII characters that have another case.
const lowerAscii = (c: number) => (c >= 0x41 && c <= 0x5a ? c | 0x20 : c);

interface Pattern {
  chars: string[]; // the pattern's characters (code points)
  star: boolean[];
  any: boolean[];
  codes: Int32Array | null; // for a pattern of ASCII only: its lower-cased character codes
}

/**
 * Whole-name wildcard match: "*" any run, "?" one character, all else literal, case ignored.
 * Iterative with one backtrack point, so no pattern can make it take exponential time. Names
 * and patterns of ASCII only are compared by their character codes, any other by code points.
 */
function matches(p: Pattern, name: string): boolean {
  const ascii = p.codes !== null && isAscii(name);
  const s = ascii ? null : Array.from(name);
  const sLength = s === null ? name.length : s.length;
  const pLength = p.chars.length;
  let pi = 0;
  let si = 0;
  let star = -1;
  let mark = 0;
  const same = (pi: number, si: number) =>
    s === null ? p.codes![pi] === lowerAscii(name.charCodeAt(si)) : sameLetter(p.chars[pi], s[si]);
  while (si < sLength) {
    if (pi < pLength && !p.star[pi] && (p.any[pi] || same(pi, si))) {
      pi++;
      si++;
    } else if (pi < pLength && p.star[pi]) {
      star = pi++;
      mark = si;
    } else if (star >= 0) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < pLength && p.star[pi]) pi++;
  return pi === pLength;
}

/**
 * A pattern of ASCII without "?" against an ASCII name, both lower-cased: the text before the
 * first star starts the name, the text after the last ends it, and each text between two stars
 * follows in order at its first place after the one before, which finds a match whenever one
 * exists.
 */
function starMatcher(pattern: string): (lower: string) => boolean {
  const parts = pattern.toLowerCase().split('*');
  if (parts.length === 1) return (lower) => lower === parts[0];
  const head = parts[0];
  const tail = parts[parts.length - 1];
  const middle = parts.slice(1, -1).filter((x) => x !== '');
  return (lower) => {
    if (lower.length < head.length + tail.length || !lower.startsWith(head) || !lower.endsWith(tail)) return false;
    const end = lower.length - tail.length;
    let at = head.length;
    for (const part of middle) {
      const found = lower.indexOf(part, at);
      if (found < 0 || found + part.length > end) return false;
      at = found + part.length;
    }
    return true;
  };
}

const lowerIfAscii = (name: string) => (isAscii(name) ? name.toLowerCase() : null);

/**
 * The filter test of one pattern, prepared once for the names of a whole listing. `lower` is
 * the name lower-cased when it is ASCII only, or null, if the caller has it at hand.
 */
export function wildcardMatcher(pattern: string): (name: string, lower?: string | null) => boolean {
  if (pattern === '') return () => true;
  const chars = Array.from(pattern);
  const p: Pattern = {
    chars,
    star: chars.map((c) => c === '*'),
    any: chars.map((c) => c === '?'),
    codes: isAscii(pattern) ? Int32Array.from(chars, (c) => lowerAscii(c.charCodeAt(0))) : null,
  };
  if (p.codes === null || pattern.includes('?')) return (name) => matches(p, name);
  const quick = starMatcher(pattern);
  return (name, lower = lowerIfAscii(name)) => (lower === null ? matches(p, name) : quick(lower));
}

export function entityRows(sources: readonly RomSourceListing[] | null | undefined): EntityRow[] {
  const rows: EntityRow[] = [];
  (sources ?? []).forEach((src, rootIdx) => {
    for (const entity of src.entities ?? []) rows.push({ entity, rootIdx, lower: lowerIfAscii(entity.name) });
  });
  return rows;
}

export type FolderSelections = Record<string, RomFolderSel> | null | undefined;

export function rowSelected(row: EntityRow, sources: readonly RomSourceListing[], folders: FolderSelections): boolean {
  return isRomSelected(getOwn(folders, sources[row.rootIdx].folder_key), row.entity.name);
}

function rowComparator(sort: RomSort): (a: EntityRow, b: EntityRow) => number {
  switch (sort) {
    case 'name-asc':
      return (a, b) => compareNames(a.entity.name, b.entity.name);
    case 'name-desc':
      return (a, b) => compareNames(b.entity.name, a.entity.name);
    case 'size-desc':
      return (a, b) => b.entity.size - a.entity.size;
    case 'size-asc':
      return (a, b) => a.entity.size - b.entity.size;
  }
}

/**
 * A stable sort of a copy that takes runs already in order as they are: a listing arrives
 * nearly in name order, so sorting it by name costs little more than one look at each row. A
 * run that falls strictly is turned round, which keeps equal rows in their order.
 */
export function stableSort<T>(items: readonly T[], compare: (a: T, b: T) => number): T[] {
  const n = items.length;
  let a = items.slice();
  if (n < 2) return a;
  const runs: number[] = [0];
  for (let i = 0; i < n; ) {
    let j = i + 1;
    if (j < n && compare(a[i], a[j]) > 0) {
      while (j < n && compare(a[j - 1], a[j]) > 0) j++;
      for (let lo = i, hi = j - 1; lo < hi; lo++, hi--) [a[lo], a[hi]] = [a[hi], a[lo]];
    } else {
      while (j < n && compare(a[j - 1], a[j]) <= 0) j++;
    }
    runs.push(j);
    i = j;
  }
  let b = new Array<T>(n);
  let bounds = runs;
  while (bounds.length > 2) {
    const merged: number[] = [0];
    for (let r = 0; r + 1 < bounds.length; r += 2) {
      const lo = bounds[r];
      const mid = bounds[r + 1];
      const hi = r + 2 < bounds.length ? bounds[r + 2] : mid;
      let i = lo;
      let j = mid;
      let k = lo;
      while (i < mid && j < hi) b[k++] = compare(a[j], a[i]) < 0 ? a[j++] : a[i++];
      while (i < mid) b[k++] = a[i++];
      while (j < hi) b[k++] = a[j++];
      merged.push(hi);
    }
    [a, b] = [b, a];
    bounds = merged;
  }
  return a;
}

/** The rows in the sort mode's order, a stable sort of a copy. */
export function sortRows(rows: readonly EntityRow[], sort: RomSort): EntityRow[] {
  return stableSort(rows, rowComparator(sort));
}

/**
 * The rows that pass the facets and the filter, in the order given. `folders` is read only
 * while the status facet is not "all".
 */
export function passRows(
  rows: readonly EntityRow[],
  sources: readonly RomSourceListing[],
  folders: FolderSelections,
  facets: Facets,
  filter: string,
): EntityRow[] {
  if (filter === '' && facets.status === 'all' && facets.kind === 'all' && facets.ext === 'all' && facets.bucket === 'all') return rows.slice();
  const matches = wildcardMatcher(filter);
  return rows.filter((row) => {
    const e = row.entity;
    if (facets.status !== 'all' && rowSelected(row, sources, folders) !== (facets.status === 'selected')) return false;
    if (facets.kind !== 'all' && facets.kind !== e.kind) return false;
    if (facets.ext !== 'all' && facets.ext !== extFacetValue(e)) return false;
    if (facets.bucket !== 'all' && facets.bucket !== sizeBucket(e.size)) return false;
    return matches(e.name, row.lower);
  });
}

export interface FacetCounts {
  all: number;
  sel: number;
  unsel: number;
  file: number;
  dir: number;
  exts: Map<string, number>;
  buckets: Map<string, number>;
}

export type ListingCounts = Omit<FacetCounts, 'sel' | 'unsel'>;

/** The counts that depend on the listing alone. */
export function listingCounts(rows: readonly EntityRow[]): ListingCounts {
  const c: ListingCounts = { all: 0, file: 0, dir: 0, exts: new Map(), buckets: new Map() };
  for (const row of rows) {
    c.all++;
    if (row.entity.kind === 'dir') c.dir++;
    else c.file++;
    const ext = extFacetValue(row.entity);
    c.exts.set(ext, (c.exts.get(ext) ?? 0) + 1);
    const bucket = sizeBucket(row.entity.size);
    c.buckets.set(bucket, (c.buckets.get(bucket) ?? 0) + 1);
  }
  return c;
}

/** How many rows are ticked: the listing's counts with `sel` and `unsel` for these folder choices. */
export function withSelected(
  counts: ListingCounts,
  rows: readonly EntityRow[],
  sources: readonly RomSourceListing[],
  folders: FolderSelections,
): FacetCounts {
  const entries = sources.map((src) => getOwn(folders, src.folder_key));
  let sel = 0;
  for (const row of rows) if (isRomSelected(entries[row.rootIdx], row.entity.name)) sel++;
  return { ...counts, sel, unsel: counts.all - sel };
}

export interface VirtualWindow {
  startRow: number;
  endRow: number;
  offsetY: number;
  totalHeight: number;
  startIndex: number;
  endIndex: number;
}

export function virtualWindow(
  scrollTop: number,
  height: number,
  count: number,
  columns: number,
  rowHeight: number,
  overscan: number,
): VirtualWindow {
  const rows = Math.ceil(count / columns);
  const startRow = Math.min(Math.max(0, Math.floor(scrollTop / rowHeight) - overscan), Math.max(0, rows - 1));
  const endRow = Math.min(rows, Math.ceil((scrollTop + height) / rowHeight) + overscan);
  return {
    startRow,
    endRow,
    offsetY: startRow * rowHeight,
    totalHeight: rows * rowHeight,
    startIndex: startRow * columns,
    endIndex: endRow * columns,
  };
}

// Bulk actions: each writes through the selection mutations, one call per folder.

export function selectAll(sources: readonly RomSourceListing[]): void {
  for (const src of sources) setRomFolderSel(src.folder_key, true, {});
}

export function deselectAll(sources: readonly RomSourceListing[]): void {
  for (const src of sources) setRomFolderSel(src.folder_key, false, {});
}

export function selectFiltered(filtered: readonly EntityRow[], sources: readonly RomSourceListing[]): void {
  const patches = new Map<string, BoolMap>();
  for (const row of filtered) {
    const key = sources[row.rootIdx].folder_key;
    let patch = patches.get(key);
    if (!patch) patches.set(key, (patch = {}));
    setOwn(patch, row.entity.name, true);
  }
  for (const [key, patch] of patches) patchRomOverrides(key, patch);
}

export function romExtOnly(sources: readonly RomSourceListing[]): void {
  for (const src of sources) {
    const overrides: BoolMap = {};
    for (const e of src.entities ?? []) if (e.kind === 'file' && !e.matches_rom_ext) setOwn(overrides, e.name, false);
    setRomFolderSel(src.folder_key, true, overrides);
  }
}

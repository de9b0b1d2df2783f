// The ROM picker's rows: wildcard filter, facets and their counts, sorting, and bulk actions.
import { isRomSelected, patchRomOverrides, setRomFolderSel } from '../state/mutations';
import { getOwn, setOwn } from '../state/records';
import type { BoolMap, RomEntity, RomFolderSel, RomSourceListing } from '../state/types';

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

/**
 * Whole-name wildcard match: "*" any run, "?" one character, all else literal, case ignored.
 * Iterative with one backtrack point, so no pattern can make it take exponential time.
 */
export function wildcardMatch(pattern: string, name: string): boolean {
  if (pattern === '') return true;
  const p = Array.from(pattern);
  const s = Array.from(name);
  let pi = 0;
  let si = 0;
  let star = -1;
  let mark = 0;
  while (si < s.length) {
    if (pi < p.length && p[pi] !== '*' && (p[pi] === '?' || sameLetter(p[pi], s[si]))) {
      pi++;
      si++;
    } else if (pi < p.length && p[pi] === '*') {
      star = pi++;
      mark = si;
    } else if (star >= 0) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.length && p[pi] === '*') pi++;
  return pi === p.length;
}

export function entityRows(sources: readonly RomSourceListing[] | null | undefined): EntityRow[] {
  const rows: EntityRow[] = [];
  (sources ?? []).forEach((src, rootIdx) => {
    for (const entity of src.entities ?? []) rows.push({ entity, rootIdx });
  });
  return rows;
}

export type FolderSelections = Record<string, RomFolderSel> | null | undefined;

export function rowSelected(row: EntityRow, sources: readonly RomSourceListing[], folders: FolderSelections): boolean {
  return isRomSelected(getOwn(folders, sources[row.rootIdx].folder_key), row.entity.name);
}

export function filterRows(
  rows: readonly EntityRow[],
  sources: readonly RomSourceListing[],
  folders: FolderSelections,
  facets: Facets,
  filter: string,
  sort: RomSort,
  collator = new Intl.Collator(),
): EntityRow[] {
  const passed = rows.filter((row) => {
    const e = row.entity;
    if (facets.status !== 'all' && rowSelected(row, sources, folders) !== (facets.status === 'selected')) return false;
    if (facets.kind !== 'all' && facets.kind !== e.kind) return false;
    if (facets.ext !== 'all' && facets.ext !== extFacetValue(e)) return false;
    if (facets.bucket !== 'all' && facets.bucket !== sizeBucket(e.size)) return false;
    return wildcardMatch(filter, e.name);
  });
  switch (sort) {
    case 'name-asc':
      return passed.sort((a, b) => collator.compare(a.entity.name, b.entity.name));
    case 'name-desc':
      return passed.sort((a, b) => collator.compare(b.entity.name, a.entity.name));
    case 'size-desc':
      return passed.sort((a, b) => b.entity.size - a.entity.size);
    case 'size-asc':
      return passed.sort((a, b) => a.entity.size - b.entity.size);
  }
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

export function facetCounts(rows: readonly EntityRow[], sources: readonly RomSourceListing[], folders: FolderSelections): FacetCounts {
  const c: FacetCounts = { all: 0, sel: 0, unsel: 0, file: 0, dir: 0, exts: new Map(), buckets: new Map() };
  for (const row of rows) {
    c.all++;
    if (row.entity.kind === 'dir') c.dir++;
    else c.file++;
    const ext = extFacetValue(row.entity);
    c.exts.set(ext, (c.exts.get(ext) ?? 0) + 1);
    const bucket = sizeBucket(row.entity.size);
    c.buckets.set(bucket, (c.buckets.get(bucket) ?? 0) + 1);
    if (rowSelected(row, sources, folders)) c.sel++;
  }
  c.unsel = c.all - c.sel;
  return c;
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

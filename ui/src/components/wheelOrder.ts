// Sorting and per-row size figures of the wheel list.
import { getOwn } from '../state/records';
import type { Selection, Sizes, WheelScan, WheelSel } from '../state/types';
import { compareNames } from './nameOrder';

export type WheelSort = 'menu' | 'name-asc' | 'name-desc' | 'size-asc' | 'size-desc';

export function nextNameSort(mode: WheelSort): WheelSort {
  return mode === 'name-asc' ? 'name-desc' : mode === 'name-desc' ? 'menu' : 'name-asc';
}

export function nextTotalSort(mode: WheelSort): WheelSort {
  return mode === 'size-desc' ? 'size-asc' : mode === 'size-asc' ? 'menu' : 'size-desc';
}

export function nameArrow(mode: WheelSort): string {
  return mode === 'name-asc' ? '▲' : mode === 'name-desc' ? '▼' : '';
}

export function totalArrow(mode: WheelSort): string {
  return mode === 'size-asc' ? '▲' : mode === 'size-desc' ? '▼' : '';
}

const fullSize = (w: WheelScan) => w.media_size_full + w.rom_size_full;

/** The wheels in display order; sorting is stable, so equal keys keep scan order both ways. */
export function orderWheels(wheels: readonly WheelScan[], mode: WheelSort): WheelScan[] {
  const copy = [...wheels];
  switch (mode) {
    case 'name-asc':
      return copy.sort((a, b) => compareNames(a.name, b.name));
    case 'name-desc':
      return copy.sort((a, b) => compareNames(b.name, a.name));
    case 'size-asc':
      return copy.sort((a, b) => fullSize(a) - fullSize(b));
    case 'size-desc':
      return copy.sort((a, b) => fullSize(b) - fullSize(a));
    default:
      return copy;
  }
}

export interface SizeEntry {
  media: number;
  rom: number;
  shared: number;
  sharedWith: string | null;
}

export function isChecked(sel: Selection, wheel: string): boolean {
  return getOwn(sel.wheels, wheel)?.checked === true;
}

export function hasNoMedia(w: WheelScan): boolean {
  return !w.has_media_folder && (w.rom_paths?.length ?? 0) === 0;
}

/** What the selection takes of a wheel; the scan's figures stand in until sizes arrive. */
export function sizeEntry(w: WheelScan, sel: Selection, sizes: Sizes): SizeEntry {
  if (!isChecked(sel, w.name)) return { media: 0, rom: 0, shared: 0, sharedWith: null };
  return {
    media: getOwn(sizes.perWheelMedia, w.name) ?? (sel.options.min_wheel_media ? w.media_size_min : w.media_size_full),
    rom: getOwn(sizes.perWheelRom, w.name) ?? w.rom_size_full,
    shared: getOwn(sizes.perWheelRomShared, w.name) ?? 0,
    sharedWith: getOwn(sizes.perWheelSharedWith, w.name) ?? null,
  };
}

const sameEntry = (a: SizeEntry, b: SizeEntry) =>
  a.media === b.media && a.rom === b.rom && a.shared === b.shared && a.sharedWith === b.sharedWith;

// What each result of sizeEntries was worked out from: the scan's wheels, the sizes, the option
// and, by the wheel's place in the scan, the wheel's own selection entry.
interface EntryInputs {
  wheels: readonly WheelScan[];
  sizes: Sizes;
  min: boolean;
  picks: (WheelSel | undefined)[];
}
const inputsOf = new WeakMap<ReadonlyMap<string, SizeEntry>, EntryInputs>();

/**
 * Every wheel's entry by name, worked out once per change of the selection, the sizes or the
 * scan. An entry that equals the wheel's entry in `previous` is that same object, so a tick
 * redraws only the rows whose figures it changed. The mutations replace a wheel's selection
 * entry whenever they change it, so while the scan, the sizes and the option stay, a wheel whose
 * entry is the same object keeps its figures without working them out again.
 */
export function sizeEntries(
  wheels: readonly WheelScan[],
  sel: Selection,
  sizes: Sizes,
  previous?: ReadonlyMap<string, SizeEntry>,
): Map<string, SizeEntry> {
  const min = sel.options.min_wheel_media;
  const before = previous === undefined ? undefined : inputsOf.get(previous);
  const same = before !== undefined && before.wheels === wheels && before.sizes === sizes && before.min === min;
  const entries = new Map<string, SizeEntry>();
  const picks: (WheelSel | undefined)[] = new Array(wheels.length);
  for (let i = 0; i < wheels.length; i++) {
    const w = wheels[i];
    const pick = (picks[i] = getOwn(sel.wheels, w.name));
    const kept = previous?.get(w.name);
    if (same && kept !== undefined && pick === before.picks[i]) {
      entries.set(w.name, kept);
      continue;
    }
    const next = sizeEntry(w, sel, sizes);
    entries.set(w.name, kept !== undefined && sameEntry(kept, next) ? kept : next);
  }
  inputsOf.set(entries, { wheels, sizes, min, picks });
  return entries;
}

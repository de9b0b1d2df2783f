// Include state of a top-level media entry of the drawer, and what a click on its box writes.
import { getOwn } from '../state/records';
import type { BoolMap, MediaNode } from '../state/types';

export type TriState = 'full' | 'partial' | 'empty';

export function entryState(node: MediaNode, overrides: BoolMap | undefined, minWheelMedia: boolean): TriState {
  const override = getOwn(overrides, node.name);
  if (override !== undefined) return override ? 'full' : 'empty';
  if (node.size === 0) return 'empty';
  if (!minWheelMedia) return 'full';
  if (node.filtered_size === 0) return 'empty';
  if (node.filtered_size >= node.size) return 'full';
  return 'partial';
}

/** The override a click writes: a full entry is excluded, anything else included whole. */
export function toggledValue(state: TriState | undefined): boolean {
  return state !== undefined && state !== 'full';
}

export const TRI_TITLES: Record<TriState, string> = {
  full: 'Included — click to exclude',
  partial: 'Partially filtered by Min Wheel Media — click to include everything',
  empty: 'Excluded — click to include',
};

export const TRI_ARIA: Record<TriState, 'true' | 'mixed' | 'false'> = {
  full: 'true',
  partial: 'mixed',
  empty: 'false',
};

export function romTitle(romPathCount: number): string {
  if (romPathCount === 0) return 'No ROMs resolved';
  if (romPathCount === 1) return 'ROMs';
  return `${romPathCount} ROM dirs`;
}

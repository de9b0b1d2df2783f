// Which rows of a long list are drawn when rows differ in height (a long name wraps): where each
// row starts, from the heights measured so far and an estimate for the rest, and the rows that
// cover the view with a margin above and below.

/** Start of each row and, last, the end of the list: `count + 1` offsets from 0. */
export function rowOffsets(count: number, heightOf: (index: number) => number): Float64Array {
  const offsets = new Float64Array(count + 1);
  for (let i = 0; i < count; i++) offsets[i + 1] = offsets[i] + heightOf(i);
  return offsets;
}

/** The first row that ends below `y` (`count` when none does). */
function firstEndingBelow(offsets: Float64Array, y: number): number {
  let lo = 0;
  let hi = offsets.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1] > y) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

export interface RowRange {
  start: number;
  end: number;
}

/** The rows [start, end) that meet the view from `top` to `top + height`, `margin` pixels wider each way. */
export function rowRange(offsets: Float64Array, top: number, height: number, margin: number): RowRange {
  const count = offsets.length - 1;
  const start = firstEndingBelow(offsets, top - margin);
  let end = start;
  const bottom = top + height + margin;
  while (end < count && offsets[end] < bottom) end++;
  return { start, end };
}

/**
 * The indexes drawn, in list order: the range; the row that holds the keyboard focus (-1: none)
 * with the rows on either side of it, so that Tab finds its next stop drawn wherever the view
 * is; and a row about to take the focus (-1: none).
 */
export function drawnRows(range: RowRange, count: number, focus: number, reach = -1): number[] {
  const extra = new Set<number>();
  const add = (i: number) => {
    if (i >= 0 && i < count && (i < range.start || i >= range.end)) extra.add(i);
  };
  if (focus >= 0) for (const i of [focus - 1, focus, focus + 1]) add(i);
  add(reach);
  const sorted = [...extra].sort((a, b) => a - b);
  const rows = sorted.filter((i) => i < range.start);
  for (let i = range.start; i < range.end; i++) rows.push(i);
  for (const i of sorted) if (i >= range.end) rows.push(i);
  return rows;
}

/** Where the view's top stands: in which row, and how far into it. */
export interface RowAnchor {
  index: number;
  into: number;
}

/** The row at `top` (the first that ends below it) and the distance from its start. */
export function rowAnchor(offsets: Float64Array, top: number): RowAnchor {
  const index = Math.min(firstEndingBelow(offsets, top), Math.max(0, offsets.length - 2));
  return { index, into: top - offsets[index] };
}

/**
 * The view's top that keeps the rows in view where they were after rows above them changed
 * height: the anchor row's new start plus the same distance into it.
 */
export function anchoredTop(offsets: Float64Array, anchor: RowAnchor): number {
  return offsets[Math.min(anchor.index, offsets.length - 1)] + anchor.into;
}

/** A stop of the keyboard in the list: a row, or the check box in it. */
export interface FocusStop {
  index: number;
  box: boolean;
}

/**
 * The stop Tab (or Shift+Tab, `back`) goes to from `from`, in list order: each row, then its box
 * where the row has one that takes the focus; null past either end of the list.
 */
export function nextStop(from: FocusStop, back: boolean, count: number, hasBox: (index: number) => boolean): FocusStop | null {
  if (!back) {
    if (!from.box && hasBox(from.index)) return { index: from.index, box: true };
    return from.index + 1 < count ? { index: from.index + 1, box: false } : null;
  }
  if (from.box) return { index: from.index, box: false };
  const before = from.index - 1;
  return before >= 0 ? { index: before, box: hasBox(before) } : null;
}

/** The first stop of a list of `count` rows (Tab into it) and its last (Shift+Tab into it); null when empty. */
export function endStop(last: boolean, count: number, hasBox: (index: number) => boolean): FocusStop | null {
  if (count === 0) return null;
  return last ? { index: count - 1, box: hasBox(count - 1) } : { index: 0, box: false };
}

export interface Slots<K> {
  /** The slot of each drawn row, in the order given. */
  slots: Map<K, number>;
  /** The slots no drawn row holds, kept for later rows: their elements stay, hidden. */
  spare: number[];
}

/**
 * A slot for each drawn row, by key, in the order given: a row drawn before keeps its slot, a
 * new row takes the slot of a row no longer drawn (in the order those rows stood, then the spare
 * ones), else a new one. The rows' elements belong to the slots, so a scroll fills the elements
 * that left the view with the rows that came into it instead of making new ones, a jump refills
 * every element in place, in the order the elements already stand, and a list that shrinks and
 * grows again finds its elements waiting.
 */
export function assignSlots<K>(keys: readonly K[], previous: Slots<K>): Slots<K> {
  const drawn = new Set(keys);
  const free: number[] = [];
  let next = 0;
  for (const [key, slot] of previous.slots) {
    if (!drawn.has(key)) free.push(slot);
    if (slot >= next) next = slot + 1;
  }
  for (const slot of previous.spare) {
    free.push(slot);
    if (slot >= next) next = slot + 1;
  }
  const slots = new Map<K, number>();
  let f = 0;
  for (const key of keys) slots.set(key, previous.slots.get(key) ?? (f < free.length ? free[f++] : next++));
  return { slots, spare: free.slice(f) };
}

/** No slot yet: what a list starts from. */
export function noSlots<K>(): Slots<K> {
  return { slots: new Map(), spare: [] };
}

/** What one slot's element shows; `spare` hides it. */
export interface SlotView {
  slot: number;
  spare: boolean;
}

/**
 * The views of the drawn rows in order, then those of the spare slots. A drawn row's view is
 * its object from `previous` while `same` finds nothing changed, so its element is not touched;
 * a spare slot keeps what its element showed last, hidden.
 */
export function slotViews<V extends SlotView>(
  drawn: readonly V[],
  spare: readonly number[],
  previous: ReadonlyMap<number, V>,
  same: (before: V, next: V) => boolean,
): { views: V[]; bySlot: Map<number, V> } {
  const bySlot = new Map<number, V>();
  const views = drawn.map((next) => {
    const before = previous.get(next.slot);
    const v = before !== undefined && !before.spare && same(before, next) ? before : next;
    bySlot.set(v.slot, v);
    return v;
  });
  for (const slot of spare) {
    const before = previous.get(slot)!;
    const v = before.spare ? before : { ...before, spare: true };
    bySlot.set(slot, v);
    views.push(v);
  }
  return { views, bySlot };
}

/**
 * The views in the order of their slots. Elements of absolutely placed rows then keep their place
 * among their siblings for good: none is ever moved, and a moved element would lose the keyboard
 * focus.
 */
export function inSlotOrder<V extends SlotView>(views: readonly V[]): V[] {
  return [...views].sort((a, b) => a.slot - b.slot);
}

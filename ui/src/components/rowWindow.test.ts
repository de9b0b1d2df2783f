import { describe, expect, it } from 'vitest';
import { anchoredTop, assignSlots, drawnRows, endStop, nextStop, rowAnchor, rowOffsets, rowRange, slotViews, type FocusStop } from './rowWindow';

describe('rowOffsets', () => {
  it('adds up the heights, the last offset being the whole height', () => {
    expect([...rowOffsets(4, (i) => [20, 35, 20, 20][i])]).toEqual([0, 20, 55, 75, 95]);
    expect([...rowOffsets(0, () => 20)]).toEqual([0]);
  });
});

describe('rowRange', () => {
  // Ten rows of 20 px, the fourth 60 px (a wrapped name): rows start at 0 20 40 60 120 140 ... 220.
  const offsets = rowOffsets(10, (i) => (i === 3 ? 60 : 20));
  it.each<[string, number, number, number, number, number]>([
    ['the top of the list', 0, 50, 0, 0, 3],
    ['a margin below', 0, 50, 30, 0, 4],
    ['a tall row that starts above the view and ends below it', 70, 40, 0, 3, 4],
    ['a row that starts above the view and ends in it', 100, 30, 0, 3, 5],
    ['the margin above', 150, 20, 40, 3, 9],
    ['past the end', 400, 50, 0, 10, 10],
    ['a view taller than the list', 0, 1000, 0, 0, 10],
    ['a view not measured yet', 0, 0, 20, 0, 1],
  ])('%s', (_, top, height, margin, start, end) => {
    expect(rowRange(offsets, top, height, margin)).toEqual({ start, end });
  });

  it('an empty list draws nothing', () => {
    expect(rowRange(rowOffsets(0, () => 20), 0, 500, 100)).toEqual({ start: 0, end: 0 });
  });
});

describe('drawnRows', () => {
  it.each<[string, number, number, number[]]>([
    ['no focus', -1, -1, [4, 5, 6]],
    ['focus inside', 5, -1, [4, 5, 6]],
    ['focus at the edge: its neighbour outside is drawn', 6, -1, [4, 5, 6, 7]],
    ['focus above, with both neighbours', 1, -1, [0, 1, 2, 4, 5, 6]],
    ['focus below', 9, -1, [4, 5, 6, 8, 9]],
    ['focus on the first row of the list', 0, -1, [0, 1, 4, 5, 6]],
    ['focus just above the range: one neighbour is in it', 3, -1, [2, 3, 4, 5, 6]],
    ['a row about to take the focus, far from it', 1, 9, [0, 1, 2, 4, 5, 6, 9]],
    ['a row about to take the focus, already drawn', 1, 2, [0, 1, 2, 4, 5, 6]],
  ])('%s', (_, focus, reach, expected) => {
    expect(drawnRows({ start: 4, end: 7 }, 10, focus, reach)).toEqual(expected);
  });

  it('never draws past the end of the list', () => {
    expect(drawnRows({ start: 0, end: 2 }, 5, 4, -1)).toEqual([0, 1, 3, 4]);
  });
});

describe('rowAnchor and anchoredTop', () => {
  // Rows of 20 px; then the third (index 2) is measured at 50 px.
  const before = rowOffsets(10, () => 20);
  const after = rowOffsets(10, (i) => (i === 2 ? 50 : 20));
  it.each<[string, number, number, number]>([
    ['a row above the view grows: the view moves down with it', 105, 5, 135],
    ['the view top in the row that grows: the rows below it move, the top stays', 45, 2, 45],
    ['the top of the list stays the top', 0, 0, 0],
    ['on a row boundary', 60, 3, 90],
  ])('%s', (_, top, index, expected) => {
    const a = rowAnchor(before, top);
    expect(a.index).toBe(index);
    expect(anchoredTop(after, a)).toBe(expected);
  });

  it('an empty list anchors at its start', () => {
    const none = rowOffsets(0, () => 20);
    expect(anchoredTop(none, rowAnchor(none, 0))).toBe(0);
  });
});

describe('nextStop and endStop', () => {
  // Five rows; the row at index 2 has no box that takes the focus (a wheel without media).
  const hasBox = (i: number) => i !== 2;
  const walk = (from: FocusStop | null, back: boolean) => {
    const seen: string[] = [];
    for (let s = from; s !== null; s = nextStop(s, back, 5, hasBox)) seen.push(`${s.index}${s.box ? 'b' : ''}`);
    return seen;
  };
  it('Tab goes row, box, next row, ... in list order, skipping a box that takes no focus; null past the end', () => {
    expect(walk(endStop(false, 5, hasBox), false)).toEqual(['0', '0b', '1', '1b', '2', '3', '3b', '4', '4b']);
  });
  it('Shift+Tab goes the same way back, from the last stop', () => {
    expect(walk(endStop(true, 5, hasBox), true)).toEqual(['4b', '4', '3b', '3', '2', '1b', '1', '0b', '0']);
  });
  it('an empty list has no stop', () => {
    expect(endStop(false, 0, hasBox)).toBeNull();
    expect(endStop(true, 0, hasBox)).toBeNull();
  });
});

describe('assignSlots', () => {
  const slots = (keys: string[], before: [string, number][], spare: number[] = []) => {
    const r = assignSlots(keys, { slots: new Map(before), spare });
    return [[...r.slots], r.spare];
  };
  it.each<[string, string[], [string, number][], number[], [string, number][], number[]]>([
    ['the first rows take new slots', ['a', 'b', 'c'], [], [], [['a', 0], ['b', 1], ['c', 2]], []],
    ['a scroll down: rows that stay keep theirs, new rows take the freed ones', ['c', 'd', 'e'], [['a', 0], ['b', 1], ['c', 2]], [], [['c', 2], ['d', 0], ['e', 1]], []],
    ['a scroll up', ['z', 'a', 'b'], [['a', 0], ['b', 1], ['c', 2]], [], [['z', 2], ['a', 0], ['b', 1]], []],
    ['a jump: every slot is taken again in the order the old rows stood', ['x', 'y', 'z'], [['b', 5], ['a', 3], ['c', 4]], [], [['x', 5], ['y', 3], ['z', 4]], []],
    ['more rows than before: new slots after the highest', ['a', 'b', 'c', 'd'], [['a', 0], ['b', 1], ['z', 7]], [], [['a', 0], ['b', 1], ['c', 7], ['d', 8]], []],
    ['fewer rows: the freed slots are kept spare', ['b'], [['a', 0], ['b', 1], ['c', 2]], [], [['b', 1]], [0, 2]],
    ['spare slots are taken after the freed ones', ['c', 'd', 'e'], [['a', 0], ['c', 1]], [2, 3], [['c', 1], ['d', 0], ['e', 2]], [3]],
    ['nothing drawn: every slot spare', [], [['a', 0]], [4], [], [0, 4]],
    ['a new slot comes after the spare ones', ['a', 'b'], [], [3], [['a', 3], ['b', 4]], []],
  ])('%s', (_, keys, before, spare, expected, expectedSpare) => {
    expect(slots(keys, before, spare)).toEqual([expected, expectedSpare]);
  });
});

describe('slotViews', () => {
  type View = { slot: number; spare: boolean; text: string };
  const v = (slot: number, text: string, spare = false): View => ({ slot, spare, text });
  it('keeps the objects of unchanged rows, takes the new ones of changed rows, and hides the spare slots with what they showed', () => {
    const a = v(0, 'a');
    const b = v(1, 'b');
    const c = v(2, 'c');
    const first = slotViews([a, b, c], [], new Map(), () => false);
    expect(first.views).toEqual([a, b, c]);
    const b2 = v(1, 'B');
    const second = slotViews([v(0, 'a'), b2], [2], first.bySlot, (x, y) => x.text === y.text);
    expect(second.views[0]).toBe(a);
    expect(second.views[1]).toBe(b2);
    expect(second.views[2]).toEqual(v(2, 'c', true));
    // A spare stays the same object while it stays spare; taken again, it shows its new row.
    const third = slotViews([v(0, 'a'), v(1, 'B')], [2], second.bySlot, (x, y) => x.text === y.text);
    expect(third.views[2]).toBe(second.views[2]);
    const again = v(2, 'c');
    const fourth = slotViews([again], [0, 1], third.bySlot, (x, y) => x.text === y.text);
    expect(fourth.views).toEqual([again, v(0, 'a', true), v(1, 'B', true)]);
    expect(fourth.views[0]).toBe(again);
  });
});


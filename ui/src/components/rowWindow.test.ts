import { describe, expect, it } from 'vitest';
import { drawnRows, rowOffsets, rowRange } from './rowWindow';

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
  it.each<[string, number, number[]]>([
    ['no focus', -1, [4, 5, 6]],
    ['focus inside', 5, [4, 5, 6]],
    ['focus above', 1, [1, 4, 5, 6]],
    ['focus below', 9, [4, 5, 6, 9]],
  ])('%s', (_, pinned, expected) => {
    expect(drawnRows({ start: 4, end: 7 }, pinned)).toEqual(expected);
  });
});

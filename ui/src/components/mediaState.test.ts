import { describe, expect, it } from 'vitest';
import { entryState, romTitle, toggledValue } from './mediaState';
import type { MediaNode } from '../state/types';

const node = (size: number, filtered_size: number, name = 'Video'): MediaNode => ({ name, is_dir: true, size, filtered_size });

describe('entryState', () => {
  it.each([
    ['override on wins', node(0, 0), { Video: true }, true, 'full'],
    ['override off wins', node(10, 10), { Video: false }, true, 'empty'],
    ['empty entry', node(0, 0), {}, false, 'empty'],
    ['min off keeps everything', node(10, 0), {}, false, 'full'],
    ['min on, nothing kept', node(10, 0), {}, true, 'empty'],
    ['min on, all kept', node(10, 10), {}, true, 'full'],
    ['min on, part kept', node(10, 4), {}, true, 'partial'],
    ['overrides of other names do not count', node(10, 4), { Themes: false }, true, 'partial'],
  ] as const)('%s', (_label, n, overrides, min, expected) => {
    expect(entryState(n, overrides, min)).toBe(expected);
  });

  it('clicks go full → empty and partial/empty → full', () => {
    expect(toggledValue('full')).toBe(false);
    expect(toggledValue('partial')).toBe(true);
    expect(toggledValue('empty')).toBe(true);
    expect(toggledValue(undefined)).toBe(false);
  });

  it('names the ROM box by the number of folders', () => {
    expect([0, 1, 3].map(romTitle)).toEqual(['No ROMs resolved', 'ROMs', '3 ROM dirs']);
  });
});

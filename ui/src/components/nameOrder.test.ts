import { describe, expect, it } from 'vitest';
import { compareNames, nameCollator } from './nameOrder';

describe('name order', () => {
  // Names of an installation that a code-point order (every capital first) gets wrong.
  const names = ['zeta', 'ALPHA Arcade', 'Zeta', '_underscore', 'a&b Games', 'alpha', 'Élan', 'Elan', 'elan', 'Game 10', 'Game 2', 'beta'];

  it('is alphabetical without regard to case; accents, then case, part names otherwise equal; digits as characters', () => {
    expect([...names].sort(compareNames)).toEqual([
      '_underscore',
      'a&b Games',
      'alpha',
      'ALPHA Arcade',
      'beta',
      'elan',
      'Elan',
      'Élan',
      'Game 10',
      'Game 2',
      'zeta',
      'Zeta',
    ]);
  });

  it('names its locale, whatever the machine runs under', () => {
    expect(nameCollator.resolvedOptions().locale).toBe('en');
  });
});

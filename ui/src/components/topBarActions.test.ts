import { beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { checkDestination } from './topBarActions';
import { destInfo, freshSelection, selection } from '../state/stores';
import { installFakeShell, settle } from '../test/fakeShell';
import type { DestInfo } from '../state/types';

// Each check's reply is held until the test lets it go, as a slow drive holds it.
function heldChecks() {
  const release = new Map<string, () => void>();
  installFakeShell({
    cmd_get_dest_info: ({ dest }) =>
      new Promise<DestInfo>((resolve) =>
        release.set(dest, () => resolve({ exists: true, space: { free_bytes: dest.length, total_bytes: 100 } })),
      ),
  });
  return (dest: string) => release.get(dest)!();
}

beforeEach(() => {
  selection.set(freshSelection());
  destInfo.set(null);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('checkDestination', () => {
  // Which check answers first, and which destination's space is shown once both have.
  it.each([
    { first: '/stalled-stick', then: '/disk', answers: ['/disk', '/stalled-stick'] },
    { first: '/stalled-stick', then: '/disk', answers: ['/stalled-stick', '/disk'] },
  ])('shows the latest check only, whatever order the replies come in ($answers)', async ({ first, then, answers }) => {
    const answer = heldChecks();
    const checks = [checkDestination(first), checkDestination(then)];
    await settle();
    answer(answers[0]);
    await settle();
    // An earlier check's reply describes a destination no longer named.
    expect(get(destInfo)?.space?.free_bytes ?? null).toBe(answers[0] === then ? then.length : null);
    answer(answers[1]);
    await Promise.all(checks);
    expect(get(destInfo)?.space?.free_bytes).toBe(then.length);
    expect(get(selection).destination).toBe(then);
  });
});

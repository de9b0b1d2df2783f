import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { scanResult, selection, sizes } from './stores';
import { setOption, setWheelChecked } from './mutations';
import { startSizeRefresh } from './sizeRefresh';
import { installFakeShell, type FakeShell } from '../test/fakeShell';
import { scan, wheel } from '../test/fixtures';

describe('size refresh', () => {
  let shell: FakeShell;
  let stop: () => void;

  beforeEach(() => {
    vi.useFakeTimers();
    shell = installFakeShell();
  });
  afterEach(() => {
    stop?.();
    vi.useRealTimers();
  });

  it('before any scan: one request 50 ms after load, a console line and zero sizes', async () => {
    shell.on('cmd_compute_selection_sizes', () => {
      throw { kind: 'other', message: 'scan must be run before compute_selection_sizes' };
    });
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    sizes.set({ total: 99, perWheelRom: { A: 1 }, perWheelMedia: {}, perWheelRomShared: {}, perWheelSharedWith: {} });
    stop = startSizeRefresh();
    await vi.advanceTimersByTimeAsync(49);
    expect(shell.callsOf('cmd_compute_selection_sizes')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.callsOf('cmd_compute_selection_sizes')).toHaveLength(1);
    expect(log).toHaveBeenCalledTimes(1);
    expect(log.mock.calls[0][0]).toBe('computeSelectionSizes failed:');
    expect(get(sizes)).toEqual({ total: 0, perWheelRom: {}, perWheelMedia: {}, perWheelRomShared: {}, perWheelSharedWith: {} });
  });

  it('a burst of ten changes gives one request, with the selection after the tenth', async () => {
    shell.on('cmd_compute_selection_sizes', () => ({ total: 0, per_wheel: {} }));
    stop = startSizeRefresh();
    await vi.advanceTimersByTimeAsync(60);
    shell.calls.length = 0;
    for (let i = 0; i < 9; i++) {
      setWheelChecked(`W${i}`, true);
      await vi.advanceTimersByTimeAsync(10);
    }
    setOption('add_wheels', true);
    await vi.advanceTimersByTimeAsync(49);
    expect(shell.callsOf('cmd_compute_selection_sizes')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    const calls = shell.callsOf('cmd_compute_selection_sizes');
    expect(calls).toHaveLength(1);
    expect(calls[0]).toEqual({ args: { selection: get(selection) } });
    expect(Object.keys(calls[0].args.selection.wheels)).toHaveLength(9);
    expect(calls[0].args.selection.options.add_wheels).toBe(true);
  });

  it('a new scan result also triggers a request, and the reply fills the four maps', async () => {
    shell.on('cmd_compute_selection_sizes', () => ({
      total: 3000,
      per_wheel: {
        A: { media: 100, rom: 900, rom_shared: 0, rom_shared_with: null },
        B: { media: 50, rom: 0, rom_shared: 700, rom_shared_with: 'A' },
      },
    }));
    stop = startSizeRefresh();
    await vi.advanceTimersByTimeAsync(60);
    scanResult.set(scan([wheel('A'), wheel('B')]));
    await vi.advanceTimersByTimeAsync(60);
    expect(shell.callsOf('cmd_compute_selection_sizes')).toHaveLength(2);
    expect(get(sizes)).toEqual({
      total: 3000,
      perWheelRom: { A: 900, B: 0 },
      perWheelMedia: { A: 100, B: 50 },
      perWheelRomShared: { A: 0, B: 700 },
      perWheelSharedWith: { A: null, B: 'A' },
    });
  });

  it('stopping cancels the pending request', async () => {
    shell.on('cmd_compute_selection_sizes', () => ({ total: 0, per_wheel: {} }));
    stop = startSizeRefresh();
    stop();
    await vi.advanceTimersByTimeAsync(100);
    expect(shell.callsOf('cmd_compute_selection_sizes')).toHaveLength(0);
  });
});

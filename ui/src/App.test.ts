import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { get } from 'svelte/store';
import App from './App.svelte';
import { destInfo, scanning, scanResult, selection, sizes } from './state/stores';
import { setWheelChecked } from './state/mutations';
import { startSizeRefresh } from './state/sizeRefresh';
import { installFakeShell, settle, type FakeShell } from './test/fakeShell';
import { scan, wheel } from './test/fixtures';

let shell: FakeShell;

beforeEach(() => {
  shell = installFakeShell({
    cmd_list_profiles: () => [],
    cmd_get_dest_info: () => ({ exists: true, space: { free_bytes: 2048, total_bytes: 4096 } }),
    cmd_list_media_tree: () => [],
    cmd_compute_selection_sizes: () => ({ total: 0, per_wheel: {} }),
  });
  vi.spyOn(window, 'alert').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => cleanup());

const sourceField = () => screen.getByPlaceholderText('(pick a Velarro folder, or type a path)') as HTMLInputElement;
const destField = () => screen.getByPlaceholderText('(pick destination, or type a path)') as HTMLInputElement;
const startButton = () => screen.getByRole('button', { name: 'Start Copy ▶' }) as HTMLButtonElement;
const box = (text: string) => screen.getByText(text.trim(), { exact: false }).closest('label')!.querySelector('input')!;

describe('main screen at start', () => {
  it('shows empty fields, default boxes, no free part, zero selected and a disabled start', () => {
    render(App);
    expect(sourceField().value).toBe('');
    expect(destField().value).toBe('');
    expect([' Base Wheel Media', 'Minimal Main Menu Media', 'Only media with ROMs', 'Add wheels to existing build'].map((t) => box(t).checked)).toEqual([
      true,
      false,
      false,
      false,
    ]);
    expect(document.querySelector('.space')!.textContent).toBe(' \u00a0Selected: 0 B');
    expect(screen.getByText('Click a wheel to drill in.')).toBeTruthy();
    expect(startButton().disabled).toBe(true);
  });
});

describe('committing typed paths', () => {
  it('Enter scans the trimmed path, shows it, and scans again on Enter but not on leaving', async () => {
    let release!: (v: unknown) => void;
    shell.on('cmd_scan_source', () => new Promise((r) => (release = r)));
    render(App);
    await fireEvent.input(sourceField(), { target: { value: '  /vl  ' } });
    await fireEvent.keyDown(sourceField(), { key: 'Enter' });
    expect(shell.callsOf('cmd_scan_source')).toEqual([{ source: '/vl' }]);
    expect(get(scanning)).toBe(true);
    expect(sourceField().value).toBe('/vl');
    release(scan([wheel('A')]));
    await settle();
    expect(get(scanning)).toBe(false);
    expect(get(scanResult)!.wheels[0].name).toBe('A');
    await fireEvent.blur(sourceField());
    expect(shell.callsOf('cmd_scan_source')).toHaveLength(1);
    shell.on('cmd_scan_source', () => scan([]));
    await fireEvent.keyDown(sourceField(), { key: 'Enter' });
    expect(shell.callsOf('cmd_scan_source')).toHaveLength(2);
  });

  it('a blank field ignores Enter and leaving; leaving a changed field commits', async () => {
    render(App);
    await fireEvent.input(destField(), { target: { value: '   ' } });
    await fireEvent.keyDown(destField(), { key: 'Enter' });
    await fireEvent.blur(destField());
    expect(shell.callsOf('cmd_get_dest_info')).toHaveLength(0);
    await fireEvent.input(destField(), { target: { value: '/dst ' } });
    await fireEvent.blur(destField());
    await settle();
    expect(shell.callsOf('cmd_get_dest_info')).toEqual([{ dest: '/dst' }]);
    expect(document.querySelector('.space')!.textContent).toBe('Free: 2.0 KB / 4.0 KB \u00a0Selected: 0 B');
  });

  it('a failed scan alerts, keeps the previous wheels and the new path', async () => {
    scanResult.set(scan([wheel('Old')]));
    shell.on('cmd_scan_source', () => Promise.reject({ kind: 'invalid_source', reason: 'not a directory: /nope' }));
    render(App);
    await fireEvent.input(sourceField(), { target: { value: '/nope' } });
    await fireEvent.keyDown(sourceField(), { key: 'Enter' });
    await settle();
    expect(window.alert).toHaveBeenCalledWith(
      'Scan failed:\n[invalid_source] · not a directory: /nope\n\n(Open dev tools — Ctrl+Shift+I in dev build — for full details.)',
    );
    expect(console.error).toHaveBeenCalledWith('scan failed:', { kind: 'invalid_source', reason: 'not a directory: /nope' });
    expect(get(scanResult)!.wheels[0].name).toBe('Old');
    expect(get(selection).source).toBe('/nope');
    expect(get(scanning)).toBe(false);
  });

  it('a second Enter during a scan waits for it; the field, source and list end on the second path', async () => {
    const pending: ((v: unknown) => void)[] = [];
    shell.on('cmd_scan_source', () => new Promise((r) => pending.push(r)));
    scanResult.set(scan([wheel('Before')], '/before'));
    render(App);
    await fireEvent.input(sourceField(), { target: { value: '/a' } });
    await fireEvent.keyDown(sourceField(), { key: 'Enter' });
    await fireEvent.input(sourceField(), { target: { value: '/b' } });
    await fireEvent.keyDown(sourceField(), { key: 'Enter' });
    // One scan at a time: the core is never asked for two at once.
    expect(shell.callsOf('cmd_scan_source')).toEqual([{ source: '/a' }]);
    expect(sourceField().value).toBe('/b');
    expect(get(selection).source).toBe('/b');
    pending[0](scan([wheel('First')], '/a'));
    await settle();
    expect(shell.callsOf('cmd_scan_source')).toEqual([{ source: '/a' }, { source: '/b' }]);
    expect(get(scanning)).toBe(true);
    expect(get(scanResult)!.vl_root).toBe('/before');
    pending[1](scan([wheel('Second')], '/b'));
    await settle();
    expect(get(scanning)).toBe(false);
    expect(get(scanResult)!.wheels.map((w) => w.name)).toEqual(['Second']);
    expect(sourceField().value).toBe('/b');
    expect(get(selection).source).toBe('/b');
  });

  it('cancelled folder dialogs change nothing; a chosen folder is scanned', async () => {
    shell.on('plugin:dialog|open', () => null);
    shell.on('cmd_scan_source', () => scan([]));
    render(App);
    const [browseSrc, browseDst] = screen.getAllByRole('button', { name: 'Browse' });
    await fireEvent.click(browseSrc);
    await fireEvent.click(browseDst);
    await settle();
    expect(shell.callsOf('plugin:dialog|open')).toEqual([
      { options: { directory: true, title: 'Select Velarro source folder' } },
      { options: { directory: true, title: 'Select destination folder' } },
    ]);
    expect(shell.callsOf('cmd_scan_source')).toHaveLength(0);
    expect(shell.callsOf('cmd_get_dest_info')).toHaveLength(0);
    shell.on('plugin:dialog|open', () => '/picked');
    await fireEvent.click(browseSrc);
    await settle();
    expect(shell.callsOf('cmd_scan_source')).toEqual([{ source: '/picked' }]);
    expect(sourceField().value).toBe('/picked');
  });
});

describe('options and the space display', () => {
  it('a box change notifies twice and leads to one size request', async () => {
    vi.useFakeTimers();
    const stop = startSizeRefresh();
    try {
      render(App);
      await vi.advanceTimersByTimeAsync(60);
      shell.calls.length = 0;
      let notes = 0;
      const unsub = selection.subscribe(() => notes++);
      notes = 0;
      await fireEvent.click(box('Only media with ROMs'));
      unsub();
      expect(notes).toBe(2);
      expect(get(selection).options.only_media_with_roms).toBe(true);
      await vi.advanceTimersByTimeAsync(60);
      expect(shell.callsOf('cmd_compute_selection_sizes')).toHaveLength(1);
    } finally {
      stop();
      vi.useRealTimers();
    }
  });

  it('Add wheels disables and greys Minimal Main Menu Media without changing its tick', async () => {
    render(App);
    await fireEvent.click(box('Minimal Main Menu Media'));
    await fireEvent.click(box('Add wheels to existing build'));
    const minimal = box('Minimal Main Menu Media');
    expect(minimal.disabled).toBe(true);
    expect(minimal.checked).toBe(true);
    expect(minimal.closest('label')!.title).toMatch(/^Ignored when Add wheels is on/);
    expect(minimal.closest('label')!.classList.contains('disabled')).toBe(true);
    expect(get(selection).options.min_main_menu_media).toBe(true);
    await fireEvent.click(box('Add wheels to existing build'));
    expect(box('Minimal Main Menu Media').disabled).toBe(false);
    expect(box('Minimal Main Menu Media').closest('label')!.title).toMatch(/^Trim Main Menu/);
  });

  it('start needs source, destination and a ticked wheel, and a total that fits', async () => {
    render(App);
    selection.update((s) => ({ ...s, source: '/s', destination: '/d' }));
    await settle(1);
    expect(startButton().disabled).toBe(true);
    setWheelChecked('NotInScan', true);
    await settle(1);
    expect(startButton().disabled).toBe(false);
    destInfo.set({ exists: true, space: { free_bytes: 100, total_bytes: 100 } });
    sizes.set({ total: 100, perWheelRom: {}, perWheelMedia: {}, perWheelRomShared: {}, perWheelSharedWith: {} });
    await settle(1);
    expect(startButton().disabled).toBe(false);
    expect(document.querySelector('.selected')!.getAttribute('title')).toBeNull();
    sizes.set({ total: 101, perWheelRom: {}, perWheelMedia: {}, perWheelRomShared: {}, perWheelSharedWith: {} });
    await settle(1);
    expect(startButton().disabled).toBe(true);
    const sel = document.querySelector('.selected')!;
    expect(sel.classList.contains('over')).toBe(true);
    expect(sel.getAttribute('title')).toBe('Selected size exceeds free space on the destination');
    destInfo.set({ exists: false, space: null });
    await settle(1);
    expect(startButton().disabled).toBe(false);
  });

  it('a loaded selection shows in the fields and boxes at once without a scan', async () => {
    render(App);
    selection.set({ ...get(selection), source: '/p/src', destination: '/p/dst', options: { ...get(selection).options, min_wheel_media: false, add_wheels: true } });
    await settle(1);
    expect(sourceField().value).toBe('/p/src');
    expect(destField().value).toBe('/p/dst');
    expect(box(' Base Wheel Media').checked).toBe(false);
    expect(box('Add wheels to existing build').checked).toBe(true);
    expect(shell.callsOf('cmd_scan_source')).toHaveLength(0);
    expect(shell.callsOf('cmd_get_dest_info')).toHaveLength(0);
  });
});

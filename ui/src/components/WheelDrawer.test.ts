import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { get } from 'svelte/store';
import WheelDrawer from './WheelDrawer.svelte';
import { scanResult, selection } from '../state/stores';
import { setWheelChecked } from '../state/mutations';
import { installFakeShell, settle, type FakeShell } from '../test/fakeShell';
import { scan, wheel } from '../test/fixtures';
import type { MediaNode } from '../state/types';

const n = (name: string, size: number, filtered_size: number, is_dir = true): MediaNode => ({ name, is_dir, size, filtered_size });
let shell: FakeShell;
let top: Record<string, MediaNode[]>;

beforeEach(() => {
  top = {
    A: [n('Images', 1000, 400), n('Themes', 100, 100), n('Manuals', 50, 0), n('notes.txt', 5, 0, false), n('Empty', 0, 0)],
    B: [n('Video', 10, 10)],
  };
  shell = installFakeShell({
    cmd_list_media_tree: ({ wheel: w, subPath }) => (subPath === null ? top[w] ?? [] : [n(`${subPath}-child`, 7, 7, false)]),
  });
  scanResult.set(
    scan([
      wheel('A', { media_size_full: 1155, media_size_min: 500, rom_paths: ['/r/a', '/r/b', '/r/c'], rom_size_full: 2048, rom_ext: 'zip|7z' }),
      wheel('B', { has_media_folder: false, media_size_full: 0, media_size_min: 0, rom_paths: [], rom_size_full: 0, rom_ext: '' }),
    ]),
  );
});
afterEach(() => cleanup());

const rows = () => [...document.querySelectorAll('li.dir:not(.indent)')] as HTMLElement[];
const rowOf = (name: string) => rows().find((r) => r.querySelector('.name')!.textContent!.startsWith(name))!;
const tri = (name: string) => rowOf(name).querySelector('.tri') as HTMLElement;
const caret = (name: string) => rowOf(name).querySelector('.caret') as HTMLElement;

describe('wheel drawer', () => {
  it('shows the head line, states, filtered note and the ROM box', async () => {
    render(WheelDrawer, { props: { wheel: 'A', onOpenRomPicker: () => {} } });
    await settle();
    expect(document.querySelector('h4')!.textContent).toBe('A');
    expect(document.querySelector('.ghead')!.textContent).toBe('📁 Media · 1.1 KB total (500 B min)');
    expect(rows().map((r) => r.querySelector('.tri')!.getAttribute('aria-checked'))).toEqual(['mixed', 'true', 'false', 'false', 'false']);
    expect(rowOf('Images').querySelector('.name')!.textContent).toBe('Images(filtered: 400 B)');
    expect(rowOf('Images').querySelector('.name')!.classList.contains('partial-name')).toBe(true);
    expect(tri('Empty').title).toBe('Excluded — click to include');
    expect(caret('notes.txt').textContent).toBe('');
    expect(caret('Images').textContent).toBe('▶');
    expect([...document.querySelectorAll('.rom-cta > div')].map((d) => d.textContent)).toEqual([
      '🎮 3 ROM dirs',
      '2.0 KB total · romext: zip|7z',
      '/r/a',
      '/r/b',
      '/r/c',
    ]);
    expect(document.querySelector('.rom-cta button')!.textContent).toBe('Open ROM Picker →');
  });

  it('a wheel without media or ROMs shows zero figures, "(none)" and no button', async () => {
    render(WheelDrawer, { props: { wheel: 'B', onOpenRomPicker: () => {} } });
    await settle();
    expect(document.querySelector('.ghead')!.textContent).toBe('📁 Media · 0 B total (0 B min)');
    expect(document.querySelector('.big')!.textContent).toBe('🎮 No ROMs resolved');
    expect(document.querySelector('.rom-cta .sub')!.textContent).toBe('0 B total · romext: (none)');
    expect(document.querySelector('.rom-cta button')).toBeNull();
  });

  it('clicks cycle partial → full → empty, and the first toggle ticks a new wheel only', async () => {
    render(WheelDrawer, { props: { wheel: 'A', onOpenRomPicker: () => {} } });
    await settle();
    await fireEvent.click(tri('Images'));
    expect(get(selection).wheels.A).toEqual({ checked: true, media_overrides: { Images: true }, rom_overrides: {} });
    expect(tri('Images').getAttribute('aria-checked')).toBe('true');
    await fireEvent.keyDown(tri('Images'), { key: ' ' });
    expect(tri('Images').getAttribute('aria-checked')).toBe('false');
    await fireEvent.keyDown(tri('Images'), { key: 'Enter' });
    expect(tri('Images').getAttribute('aria-checked')).toBe('true');
    setWheelChecked('A', false);
    await fireEvent.click(tri('notes.txt'));
    expect(get(selection).wheels.A.checked).toBe(false);
    expect(get(selection).wheels.A.media_overrides['notes.txt']).toBe(true);
  });

  it('follows the min option at once', async () => {
    render(WheelDrawer, { props: { wheel: 'A', onOpenRomPicker: () => {} } });
    await settle();
    selection.update((s) => {
      s.options.min_wheel_media = false;
      return s;
    });
    await settle(1);
    expect(rows().map((r) => r.querySelector('.tri')!.getAttribute('aria-checked'))).toEqual(['true', 'true', 'true', 'true', 'false']);
  });

  it('opens a folder from one request, then from the cache; a wheel change reloads and closes', async () => {
    const { rerender } = render(WheelDrawer, { props: { wheel: 'A', onOpenRomPicker: () => {} } });
    await settle();
    await fireEvent.click(caret('Images'));
    await settle();
    expect(caret('Images').textContent).toBe('▼');
    const child = document.querySelector('li.indent')!;
    expect(child.querySelector('.name')!.textContent).toBe('Images-child');
    expect(child.querySelector('.tri')!.classList.contains('disabled')).toBe(true);
    expect(child.querySelector('.tri')!.getAttribute('title')).toBe('Child folder selection inherits parent');
    await fireEvent.keyDown(caret('Images'), { key: 'Enter' });
    expect(document.querySelector('li.indent')).toBeNull();
    await fireEvent.click(caret('Images'));
    await settle();
    expect(document.querySelector('li.indent')).not.toBeNull();
    const subCalls = () => shell.callsOf('cmd_list_media_tree').filter((c) => c.subPath !== null);
    expect(subCalls()).toHaveLength(1);
    await rerender({ wheel: 'B' });
    await settle();
    await rerender({ wheel: 'A' });
    await settle();
    expect(caret('Images').textContent).toBe('▶');
    await fireEvent.click(caret('Images'));
    await settle();
    expect(subCalls()).toHaveLength(2);
  });

  it('never shows a late reply of the previous wheel', async () => {
    const pending: Record<string, (v: MediaNode[]) => void> = {};
    shell.on('cmd_list_media_tree', ({ wheel: w }) => new Promise((r) => (pending[w] = r)));
    const { rerender } = render(WheelDrawer, { props: { wheel: 'A', onOpenRomPicker: () => {} } });
    await settle();
    await rerender({ wheel: 'B' });
    await settle();
    pending.B(top.B);
    await settle();
    pending.A(top.A);
    await settle();
    expect(document.querySelector('h4')!.textContent).toBe('B');
    expect(rows().map((r) => r.querySelector('.name')!.textContent)).toEqual(['Video']);
  });

  it('a failed sub-listing leaves the folder closed and tries again on the next click', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(WheelDrawer, { props: { wheel: 'A', onOpenRomPicker: () => {} } });
    await settle();
    shell.on('cmd_list_media_tree', () => Promise.reject({ kind: 'io', path: '/x', message: 'denied' }));
    await fireEvent.click(caret('Images'));
    await settle();
    expect(caret('Images').textContent).toBe('▶');
    shell.on('cmd_list_media_tree', () => [n('x', 1, 1, false)]);
    await fireEvent.click(caret('Images'));
    await settle();
    expect(caret('Images').textContent).toBe('▼');
  });

  it('a wheel missing from the scan shows only the hint; a same-root rescan keeps the tree', async () => {
    render(WheelDrawer, { props: { wheel: 'A', onOpenRomPicker: () => {} } });
    await settle();
    await fireEvent.click(caret('Images'));
    await settle();
    scanResult.set(scan([wheel('A', { media_size_full: 4096, media_size_min: 1024, rom_paths: ['/r/a'] })]));
    await settle();
    expect(document.querySelector('.ghead')!.textContent).toBe('📁 Media · 4.0 KB total (1.0 KB min)');
    expect(caret('Images').textContent).toBe('▼');
    expect(shell.callsOf('cmd_list_media_tree').filter((c) => c.subPath === null)).toHaveLength(1);
    scanResult.set(scan([wheel('Other')]));
    await settle();
    expect(document.querySelector('.hint')!.textContent).toBe('Click a wheel to drill in.');
    expect(document.querySelector('h4')).toBeNull();
  });
});

import { describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { freshSelection, scanning, selection } from './stores';
import {
  isRomSelected,
  patchRomOverrides,
  replaceSelection,
  setDestination,
  setMediaOverride,
  setOption,
  setRomFolderSel,
  setRomOverride,
  setSource,
  setWheelChecked,
} from './mutations';

describe('stores', () => {
  it('start from the fresh selection, whose defaults are copies', () => {
    const a = freshSelection();
    a.options.min_wheel_media = false;
    a.global.settings_ini = false;
    const b = freshSelection();
    expect(b).toEqual({
      schema: 2,
      source: '',
      destination: '',
      options: { copy_empty_folders: false, min_wheel_media: true, min_main_menu_media: false, add_wheels: false, only_media_with_roms: false },
      global: { settings_ini: true, settings_android_dir: true, settings_windows_dir: true, settings_linux_dir: true, frontend_media: true, main_menu_media: true },
      wheels: {},
      rom_folder_sel: {},
    });
  });

  it('notify on every object write, also of the same object, but not on an unchanged boolean', () => {
    const seen = vi.fn();
    const stopSel = selection.subscribe(seen);
    const s = get(selection);
    selection.set(s);
    expect(seen).toHaveBeenCalledTimes(2);
    stopSel();

    const flag = vi.fn();
    const stopFlag = scanning.subscribe(flag);
    scanning.set(false);
    scanning.set(true);
    scanning.set(true);
    expect(flag.mock.calls.map((c) => c[0])).toEqual([false, true]);
    stopFlag();
  });
});

describe('selection mutations', () => {
  it('notify exactly once each and edit in place', () => {
    const before = get(selection);
    const seen = vi.fn();
    const stop = selection.subscribe(seen);
    seen.mockClear();
    setWheelChecked('A', true);
    setMediaOverride('A', 'Video', false);
    setRomFolderSel('k', false, { x: true });
    patchRomOverrides('k', { y: false });
    setRomOverride('k', 'z', true);
    setOption('add_wheels', true);
    setSource('/src');
    setDestination('/dst');
    stop();
    expect(seen).toHaveBeenCalledTimes(8);
    expect(get(selection)).toBe(before);
  });

  it('setWheelChecked creates an unticked entry and keeps overrides', () => {
    setWheelChecked('A', false);
    expect(get(selection).wheels.A).toEqual({ checked: false, media_overrides: {}, rom_overrides: {} });
    setMediaOverride('A', 'Video', true);
    setWheelChecked('A', true);
    expect(get(selection).wheels.A).toEqual({ checked: true, media_overrides: { Video: true }, rom_overrides: {} });
  });

  it('setMediaOverride ticks a new wheel but leaves an unticked one unticked', () => {
    setMediaOverride('New', 'Themes', false);
    expect(get(selection).wheels.New).toEqual({ checked: true, media_overrides: { Themes: false }, rom_overrides: {} });
    setWheelChecked('Off', false);
    setMediaOverride('Off', 'Video', true);
    expect(get(selection).wheels.Off.checked).toBe(false);
    expect(get(selection).wheels.Off.media_overrides).toEqual({ Video: true });
  });

  it('setMediaOverride copies the override map instead of changing the old one', () => {
    setMediaOverride('A', 'x', true);
    const oldMap = get(selection).wheels.A.media_overrides;
    setMediaOverride('A', 'y', false);
    expect(oldMap).toEqual({ x: true });
    expect(get(selection).wheels.A.media_overrides).toEqual({ x: true, y: false });
  });

  it('ROM folder entries: replace whole, patch over, create with default_on true', () => {
    patchRomOverrides('k1', { a: false });
    expect(get(selection).rom_folder_sel.k1).toEqual({ default_on: true, overrides: { a: false } });
    setRomFolderSel('k1', false, { b: true });
    expect(get(selection).rom_folder_sel.k1).toEqual({ default_on: false, overrides: { b: true } });
    patchRomOverrides('k1', { b: false, c: true });
    setRomOverride('k1', 'd', true);
    expect(get(selection).rom_folder_sel.k1).toEqual({ default_on: false, overrides: { b: false, c: true, d: true } });
  });

  it('outside names such as __proto__ are ordinary keys', () => {
    setWheelChecked('__proto__', true);
    setMediaOverride('constructor', '__proto__', false);
    setRomOverride('__proto__', '__proto__', false);
    const s = get(selection);
    expect(Object.keys(s.wheels)).toEqual(['__proto__', 'constructor']);
    expect(Object.getPrototypeOf(s.wheels)).toBe(Object.prototype);
    expect(JSON.parse(JSON.stringify(s)).wheels.constructor.media_overrides).toEqual(JSON.parse('{"__proto__": false}'));
    expect(isRomSelected(s.rom_folder_sel['__proto__'], '__proto__')).toBe(false);
    expect(isRomSelected(s.rom_folder_sel['__proto__'], 'constructor')).toBe(true);
  });

  it('replaceSelection takes the given selection unchanged', () => {
    const next = { ...freshSelection(), source: '/p', schema: 7 };
    replaceSelection(next);
    expect(get(selection)).toBe(next);
  });
});

describe('isRomSelected', () => {
  it.each([
    ['no folder entry', undefined, 'a', true],
    ['false override beats default_on', { default_on: true, overrides: { a: false } }, 'a', false],
    ['true override beats default off', { default_on: false, overrides: { a: true } }, 'a', true],
    ['no override: default_on true', { default_on: true, overrides: { b: false } }, 'a', true],
    ['no override: default_on false', { default_on: false, overrides: {} }, 'a', false],
    ['an inherited name is no override', { default_on: false, overrides: {} }, 'toString', false],
  ])('%s', (_label, folder, name, expected) => {
    expect(isRomSelected(folder, name)).toBe(expected);
  });
});

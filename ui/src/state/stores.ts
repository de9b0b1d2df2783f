// The page's observable stores and the values they start from. One rule for state: what more
// than one component reads is a svelte/store writable here, and nothing else is shared; what
// one component keeps for itself is its own runes ($state, $derived). The selection changes
// through mutations.ts, which edit the value in place and announce it with one update.
import { writable } from 'svelte/store';
import type { DestInfo, ScanResult, SelGlobal, Selection, SelOptions, Sizes } from './types';

const DEFAULT_OPTIONS: Readonly<SelOptions> = Object.freeze({
  copy_empty_folders: false,
  min_wheel_media: true,
  min_main_menu_media: false,
  add_wheels: false,
  only_media_with_roms: false,
});

const DEFAULT_GLOBAL: Readonly<SelGlobal> = Object.freeze({
  settings_ini: true,
  settings_android_dir: true,
  settings_windows_dir: true,
  settings_linux_dir: true,
  frontend_media: true,
  main_menu_media: true,
});

export function freshSelection(): Selection {
  return {
    schema: 2,
    source: '',
    destination: '',
    options: { ...DEFAULT_OPTIONS },
    global: { ...DEFAULT_GLOBAL },
    wheels: {},
    rom_folder_sel: {},
  };
}

export function emptySizes(): Sizes {
  return { total: 0, perWheelRom: {}, perWheelMedia: {}, perWheelRomShared: {}, perWheelSharedWith: {} };
}

// svelte/store notifies on every write of an object, also the object already held, which the
// in-place mutations rely on; writing an unchanged boolean notifies nobody.
export const selection = writable<Selection>(freshSelection());
export const scanResult = writable<ScanResult | null>(null);
export const scanning = writable<boolean>(false);
export const destInfo = writable<DestInfo | null>(null);
export const sizes = writable<Sizes>(emptySizes());

/** Puts every store back to its start value (tests and nothing else). */
export function resetStores(): void {
  selection.set(freshSelection());
  scanResult.set(null);
  scanning.set(false);
  destInfo.set(null);
  sizes.set(emptySizes());
}

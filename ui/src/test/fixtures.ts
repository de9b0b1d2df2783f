// Small scan results and ROM listings for the unit tests.
import type { RomEntity, RomSourceListing, ScanResult, WheelScan } from '../state/types';

export function wheel(name: string, over: Partial<WheelScan> = {}): WheelScan {
  return {
    name,
    in_main_menu: true,
    has_media_folder: true,
    media_size_full: 1000,
    media_size_min: 400,
    rom_paths: [`/roms/${name}`],
    rom_folder_keys: [`/roms/${name.toLowerCase()}`],
    rom_size_full: 5000,
    rom_ext: 'zip',
    rom_source: 'SystemIni',
    artwork_refs: [],
    ...over,
  };
}

export function scan(wheels: WheelScan[], root = '/vl'): ScanResult {
  return { vl_root: root, wheels, frontend_size: 0, main_menu_size: 0, settings_dirs: [], rom_resolver_warnings: [] };
}

export const file = (name: string, { size = 10, matches_rom_ext = false } = {}): RomEntity => ({ kind: 'file', name, size, matches_rom_ext });
export const dir = (name: string, { size = 10 } = {}): RomEntity => ({ kind: 'dir', name, size, file_count: 1 });

export function source(folder_key: string, entities: RomEntity[], rom_ext = 'zip'): RomSourceListing {
  return { root_path: folder_key, folder_key, rom_ext, entities };
}

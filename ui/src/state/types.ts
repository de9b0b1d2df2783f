// Wire types shared with the core: the selection the page edits and the records the core answers.
// wireShapes.test.ts checks them against samples the core writes: a field on one side only fails.

export interface SelOptions {
  copy_empty_folders: boolean;
  min_wheel_media: boolean;
  min_main_menu_media: boolean;
  add_wheels: boolean;
  only_media_with_roms: boolean;
}

export type OptionName = keyof SelOptions;

export interface SelGlobal {
  settings_ini: boolean;
  settings_android_dir: boolean;
  settings_windows_dir: boolean;
  settings_linux_dir: boolean;
  frontend_media: boolean;
  main_menu_media: boolean;
}

export type BoolMap = Record<string, boolean>;

export interface WheelSel {
  checked: boolean;
  media_overrides: BoolMap;
  rom_overrides: BoolMap;
}

export interface RomFolderSel {
  default_on: boolean;
  overrides: BoolMap;
}

export interface Selection {
  schema: number;
  source: string;
  destination: string;
  options: SelOptions;
  global: SelGlobal;
  wheels: Record<string, WheelSel>;
  rom_folder_sel: Record<string, RomFolderSel>;
}

export type RomSource = 'SystemIni' | 'RocketLauncher' | 'LearnedPattern' | 'None';

export interface WheelScan {
  name: string;
  in_main_menu: boolean;
  has_media_folder: boolean;
  media_size_full: number;
  media_size_min: number;
  rom_paths: string[];
  rom_folder_keys: string[];
  rom_size_full: number;
  rom_ext: string;
  rom_source: RomSource;
  artwork_refs: number[];
}

export interface ScanResult {
  vl_root: string;
  wheels: WheelScan[];
  frontend_size: number;
  main_menu_size: number;
  settings_dirs: string[];
  rom_resolver_warnings: string[];
}

export interface MediaNode {
  name: string;
  is_dir: boolean;
  size: number;
  in_min?: boolean;
  has_children?: boolean;
  filtered_size: number;
  total_files?: number;
}

export type RomEntity =
  | { kind: 'file'; name: string; size: number; matches_rom_ext: boolean }
  | { kind: 'dir'; name: string; size: number; file_count?: number };

export interface RomSourceListing {
  root_path: string;
  folder_key: string;
  rom_ext: string;
  entities: RomEntity[];
}

export interface RomListing {
  sources: RomSourceListing[];
}

export interface WheelSizes {
  media: number;
  rom: number;
  rom_shared: number;
  rom_shared_with: string | null;
}

export interface SelectionSizes {
  total: number;
  per_wheel: Record<string, WheelSizes>;
}

export interface DiskSpace {
  free_bytes: number;
  total_bytes: number;
}

export interface DestInfo {
  exists: boolean;
  space: DiskSpace | null;
}

/** The page's own view of the selection sizes, keyed by wheel name. */
export interface Sizes {
  total: number;
  perWheelRom: Record<string, number>;
  perWheelMedia: Record<string, number>;
  perWheelRomShared: Record<string, number>;
  perWheelSharedWith: Record<string, string | null>;
}

export type ScanProgress =
  | { kind: 'started'; total_wheels: number }
  | { kind: 'wheel'; index: number; total: number; name: string }
  | { kind: 'done' };

export type CopyProgress =
  | { kind: 'started'; total_files: number; total_bytes: number }
  | { kind: 'file'; path: string; bytes_done: number; bytes_total: number }
  | { kind: 'skipped'; path: string; reason: string }
  | { kind: 'error'; path: string; error: string }
  | { kind: 'device_wait'; path: string; waited_s: number }
  | {
      kind: 'finished';
      copied_files: number;
      copied_bytes: number;
      skipped_files: number;
      error_count: number;
      duration_ms: number;
      cancelled: boolean;
      log_path: string;
    };

/** A command's refusal from the core (a refusal by the shell itself is a plain text instead). */
export type AppError =
  | { kind: 'io'; path: string; message: string }
  | { kind: 'parse'; file: string; message: string }
  | { kind: 'invalid_source'; reason: string }
  | { kind: 'invalid_destination'; reason: string }
  | { kind: 'job_already_running' }
  | { kind: 'other'; message: string };

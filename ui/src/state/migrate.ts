// Brings a loaded profile of schema 1 (ROM choices per wheel) to schema 2 (per ROM folder).
import { getOwn, overlay, setOwn } from './records';
import type { RomFolderSel, Selection, WheelScan } from './types';

export function migrateProfile(profile: Selection, scannedWheels: readonly WheelScan[]): Selection {
  if (profile.schema >= 2) return profile;
  const folders: Record<string, RomFolderSel> = { ...(profile.rom_folder_sel ?? {}) };
  for (const wheel of scannedWheels) {
    const romOverrides = getOwn(profile.wheels, wheel.name)?.rom_overrides;
    if (romOverrides == null || Object.keys(romOverrides).length === 0) continue;
    for (const key of wheel.rom_folder_keys ?? []) {
      const entry = getOwn(folders, key) ?? { default_on: true, overrides: {} };
      setOwn(folders, key, { ...entry, overrides: overlay(entry.overrides, romOverrides) });
    }
  }
  return { ...profile, schema: 2, rom_folder_sel: folders };
}

// The only ways the components change the selection: each edits the store's value in place,
// copies just the entry or map it names, and notifies the store once.
import { selection } from './stores';
import { getOwn, overlay, setOwn, withKey } from './records';
import type { BoolMap, OptionName, RomFolderSel, Selection, WheelSel } from './types';

function edit(change: (s: Selection) => void): void {
  selection.update((s) => {
    change(s);
    return s;
  });
}

function wheelsOf(s: Selection): Record<string, WheelSel> {
  if (s.wheels == null) s.wheels = {};
  return s.wheels;
}

function foldersOf(s: Selection): Record<string, RomFolderSel> {
  if (s.rom_folder_sel == null) s.rom_folder_sel = {};
  return s.rom_folder_sel;
}

function newWheel(checked: boolean): WheelSel {
  return { checked, media_overrides: {}, rom_overrides: {} };
}

export function setWheelChecked(wheel: string, checked: boolean): void {
  edit((s) => {
    const wheels = wheelsOf(s);
    const entry = getOwn(wheels, wheel) ?? newWheel(false);
    setOwn(wheels, wheel, { ...entry, checked });
  });
}

export function setMediaOverride(wheel: string, entryName: string, include: boolean): void {
  edit((s) => {
    const wheels = wheelsOf(s);
    const entry = getOwn(wheels, wheel) ?? newWheel(true);
    setOwn(wheels, wheel, { ...entry, media_overrides: withKey(entry.media_overrides, entryName, include) });
  });
}

export function setRomFolderSel(folderKey: string, defaultOn: boolean, overrides: BoolMap): void {
  edit((s) => {
    setOwn(foldersOf(s), folderKey, { default_on: defaultOn, overrides: { ...overrides } });
  });
}

export function patchRomOverrides(folderKey: string, patch: BoolMap): void {
  edit((s) => {
    const folders = foldersOf(s);
    const entry = getOwn(folders, folderKey) ?? { default_on: true, overrides: {} };
    setOwn(folders, folderKey, { ...entry, overrides: overlay(entry.overrides, patch) });
  });
}

export function setRomOverride(folderKey: string, entryName: string, on: boolean): void {
  patchRomOverrides(folderKey, withKey({}, entryName, on));
}

export function setOption(name: OptionName, value: boolean): void {
  edit((s) => {
    s.options[name] = value;
  });
}

export function setSource(path: string): void {
  edit((s) => {
    s.source = path;
  });
}

export function setDestination(path: string): void {
  edit((s) => {
    s.destination = path;
  });
}

export function replaceSelection(next: Selection): void {
  selection.set(next);
}

/** Whether a ROM entry is chosen: no folder entry means all of its entries are. */
export function isRomSelected(folder: RomFolderSel | null | undefined, entryName: string): boolean {
  if (folder == null) return true;
  const override = getOwn(folder.overrides, entryName);
  return override !== undefined ? override : folder.default_on !== false;
}

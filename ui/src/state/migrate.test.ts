import { describe, expect, it } from 'vitest';
import { migrateProfile } from './migrate';
import { freshSelection } from './stores';
import type { Selection } from './types';
import { wheel } from '../test/fixtures';

function schema1(wheels: Selection['wheels'], rom_folder_sel: Selection['rom_folder_sel'] = {}): Selection {
  return { ...freshSelection(), schema: 1, wheels, rom_folder_sel };
}

describe('migrateProfile', () => {
  it('returns a profile of schema 2 or more itself', () => {
    const p = { ...freshSelection(), schema: 3 };
    expect(migrateProfile(p, [wheel('A')])).toBe(p);
  });

  it('without a scan gives schema 2 with the folder choices as loaded', () => {
    const p = schema1({ A: { checked: true, media_overrides: {}, rom_overrides: { x: false } } }, { k: { default_on: false, overrides: {} } });
    const out = migrateProfile(p, []);
    expect(out.schema).toBe(2);
    expect(out.rom_folder_sel).toEqual({ k: { default_on: false, overrides: {} } });
    expect(out.wheels.A.rom_overrides).toEqual({ x: false });
    expect(p.schema).toBe(1);
  });

  it('lays each wheel’s choices over all its folders; the later wheel wins on a shared folder', () => {
    const p = schema1(
      {
        A: { checked: true, media_overrides: {}, rom_overrides: { same: false, a: true } },
        B: { checked: false, media_overrides: {}, rom_overrides: { same: true } },
        C: { checked: true, media_overrides: {}, rom_overrides: {} },
        Ghost: { checked: true, media_overrides: {}, rom_overrides: { g: false } },
      },
      { shared: { default_on: false, overrides: { old: true } } },
    );
    const scanned = [
      wheel('A', { rom_folder_keys: ['shared', 'onlyA'] }),
      wheel('B', { rom_folder_keys: ['shared'] }),
      wheel('C', { rom_folder_keys: ['c'] }),
    ];
    const out = migrateProfile(p, scanned);
    expect(out.rom_folder_sel).toEqual({
      shared: { default_on: false, overrides: { old: true, same: true, a: true } },
      onlyA: { default_on: true, overrides: { same: false, a: true } },
    });
    expect(p.rom_folder_sel).toEqual({ shared: { default_on: false, overrides: { old: true } } });
  });

  it('copes with a profile lacking rom_folder_sel and wheels lacking folder keys', () => {
    const p = { ...schema1({ A: { checked: true, media_overrides: {}, rom_overrides: { x: false } } }) } as Partial<Selection>;
    delete p.rom_folder_sel;
    const w = wheel('A');
    delete (w as Partial<typeof w>).rom_folder_keys;
    expect(migrateProfile(p as Selection, [w]).rom_folder_sel).toEqual({});
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { get } from 'svelte/store';
import ProfileBar from './ProfileBar.svelte';
import { freshSelection, scanResult, selection } from '../state/stores';
import { installFakeShell, settle, type FakeShell } from '../test/fakeShell';
import { scan, wheel } from '../test/fixtures';
import type { Selection } from '../state/types';

let shell: FakeShell;
let stored: Map<string, Selection>;
const BAD = /[<>:"/\\|?*]/;

beforeEach(() => {
  stored = new Map();
  shell = installFakeShell({
    cmd_list_profiles: () => [...stored.keys()].filter((n) => !n.startsWith('.')).sort(),
    cmd_save_profile: ({ name, selection: s }) => {
      if (name === '' || BAD.test(name)) throw { kind: 'other', message: `invalid profile name: ${name}` };
      stored.set(name, JSON.parse(JSON.stringify(s)));
      return null;
    },
    cmd_load_profile: ({ name }) => {
      const s = stored.get(name);
      if (!s) throw { kind: 'io', path: `/p/${name}.json`, message: 'No such file' };
      return JSON.parse(JSON.stringify(s));
    },
    cmd_delete_profile: ({ name }) => {
      stored.delete(name);
      return null;
    },
  });
  vi.spyOn(window, 'alert').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => cleanup());

const choice = () => screen.getByLabelText('Profile') as HTMLSelectElement;
const nameField = () => screen.getByPlaceholderText('new name') as HTMLInputElement;
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const options = () => [...choice().options].map((o) => o.textContent);

describe('profile bar', () => {
  it('with no profiles offers (none); Save with an empty field saves "default" and chooses it', async () => {
    render(ProfileBar);
    await settle();
    expect(options()).toEqual(['(none)']);
    expect(button('Load').disabled).toBe(true);
    expect(button('Del').disabled).toBe(true);
    selection.update((s) => ({ ...s, source: '/mine' }));
    await fireEvent.click(button('Save'));
    await settle();
    expect(stored.get('default')!.source).toBe('/mine');
    expect(options()).toEqual(['(none)', 'default']);
    expect(choice().value).toBe('default');
    expect(button('Load').disabled).toBe(false);
  });

  it('a typed name wins and is emptied; blanks fall back to the chosen name', async () => {
    stored.set('old', freshSelection());
    render(ProfileBar);
    await settle();
    await fireEvent.change(choice(), { target: { value: 'old' } });
    await fireEvent.input(nameField(), { target: { value: '  new one ' } });
    await fireEvent.click(button('Save'));
    await settle();
    expect([...stored.keys()]).toEqual(['old', 'new one']);
    expect(nameField().value).toBe('');
    expect(choice().value).toBe('new one');
    selection.update((s) => ({ ...s, destination: '/changed' }));
    await fireEvent.input(nameField(), { target: { value: '   ' } });
    await fireEvent.click(button('Save'));
    await settle();
    expect(stored.get('new one')!.destination).toBe('/changed');
  });

  it('a refused name changes nothing on the bar', async () => {
    stored.set('keep', freshSelection());
    render(ProfileBar);
    await settle();
    await fireEvent.change(choice(), { target: { value: 'keep' } });
    await fireEvent.input(nameField(), { target: { value: 'a:b' } });
    await fireEvent.click(button('Save'));
    await settle();
    expect(nameField().value).toBe('a:b');
    expect(choice().value).toBe('keep');
    expect(options()).toEqual(['(none)', 'keep']);
    expect(window.alert).toHaveBeenCalledWith('Profile save failed:\n[other] · invalid profile name: a:b');
  });

  it('Load migrates and replaces the selection; Del removes and resets the choice', async () => {
    const old: Selection = {
      ...freshSelection(),
      schema: 1,
      source: '/p',
      wheels: { A: { checked: true, media_overrides: {}, rom_overrides: { 'x.zip': false } } },
    };
    stored.set('legacy', old);
    scanResult.set(scan([wheel('A', { rom_folder_keys: ['/roms/a'] })]));
    render(ProfileBar);
    await settle();
    await fireEvent.change(choice(), { target: { value: 'legacy' } });
    await fireEvent.click(button('Load'));
    await settle();
    const s = get(selection);
    expect(s.schema).toBe(2);
    expect(s.source).toBe('/p');
    expect(s.rom_folder_sel).toEqual({ '/roms/a': { default_on: true, overrides: { 'x.zip': false } } });
    expect(shell.callsOf('cmd_list_profiles')).toHaveLength(1);
    await fireEvent.click(button('Del'));
    await settle();
    expect(stored.size).toBe(0);
    expect(choice().value).toBe('');
    expect(options()).toEqual(['(none)']);
    expect(button('Del').disabled).toBe(true);
  });

  it('a name starting with "." is saved but not listed: no entry shows, Load and Del still act on it', async () => {
    render(ProfileBar);
    await settle();
    await fireEvent.input(nameField(), { target: { value: '.hidden' } });
    await fireEvent.click(button('Save'));
    await settle();
    expect(stored.has('.hidden')).toBe(true);
    expect(choice().selectedIndex).toBe(-1);
    expect(button('Load').disabled).toBe(false);
    await fireEvent.click(button('Del'));
    await settle();
    expect(stored.has('.hidden')).toBe(false);
  });
});

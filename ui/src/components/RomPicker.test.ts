import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { get } from 'svelte/store';
import RomPicker, { COLUMNS, OVERSCAN, ROW_HEIGHT } from './RomPicker.svelte';
import { scanResult, selection } from '../state/stores';
import { installFakeShell, settle, type FakeShell } from '../test/fakeShell';
import { dir, file, scan, source, wheel } from '../test/fixtures';
import type { RomListing } from '../state/types';

let shell: FakeShell;
let listing: RomListing;

beforeEach(() => {
  listing = {
    sources: [
      source('/roms/nes', [file('a.zip', { size: 5, matches_rom_ext: true }), dir('Arcade', { size: 200_000 }), file('b.7z', { size: 7 }), file('readme', { size: 1 })]),
      source('/roms/extra', [file('street1.zip', { size: 3, matches_rom_ext: true })]),
    ],
  };
  shell = installFakeShell({ cmd_list_rom_entities: () => listing });
  scanResult.set(scan([wheel('Nes')], '/vl'));
});
afterEach(() => cleanup());

const cellNames = () => [...document.querySelectorAll('.cell .ename')].map((e) => e.textContent);
const counts = () => document.querySelector('.counts')!.textContent;
const boxes = () => [...document.querySelectorAll<HTMLInputElement>('.cell input')].map((b) => b.checked);
const facet = (label: string, group: number) => {
  const heads = [...document.querySelectorAll('.fhead')];
  let el = heads[group].nextElementSibling;
  while (el && !el.classList.contains('fhead')) {
    if (el.firstElementChild!.textContent === label) return el as HTMLElement;
    el = el.nextElementSibling;
  }
  throw new Error(`no facet ${label}`);
};

describe('ROM picker', () => {
  it('loads the listing for the wheel and shows header, counts, facets and cells', async () => {
    render(RomPicker, { props: { wheel: 'Nes', onClose: () => {} } });
    expect(document.querySelector('.grid')!.classList.contains('status')).toBe(true);
    expect(document.querySelector('.msg')!.textContent).toBe('Reading ROM folder for Nes… large folders can take a few seconds.');
    await settle();
    expect(shell.callsOf('cmd_list_rom_entities')).toEqual([{ source: '/vl', wheel: 'Nes' }]);
    expect(document.querySelector('.title')!.textContent).toBe('Nes — ROMs');
    expect(document.querySelector('.rootline')!.textContent).toBe('/roms/nes · romext: zip');
    expect(counts()).toBe('5 / 5');
    expect(cellNames()).toEqual(['a.zip', '▤ Arcade /', 'b.7z', 'readme', 'street1.zip']);
    const exts = [...document.querySelectorAll('.fhead')][2];
    const labels: string[] = [];
    for (let el = exts.nextElementSibling; el && !el.classList.contains('fhead'); el = el.nextElementSibling) labels.push(el.textContent!);
    expect(labels).toEqual(['All5', '.zip2', '.(folder)1', '.7z1', '.(none)1']);
    expect(facet('<100KB', 3).textContent).toBe('<100KB4');
    expect(facet('>100MB', 3).textContent).toBe('>100MB0');
  });

  it('filters by wildcard and facets; unticking under "selected" drops the cell at once', async () => {
    render(RomPicker, { props: { wheel: 'Nes', onClose: () => {} } });
    await settle();
    await fireEvent.input(screen.getByPlaceholderText('Filter (wildcards: street*, *2.zip)'), { target: { value: '*.ZIP' } });
    expect(cellNames()).toEqual(['a.zip', 'street1.zip']);
    await fireEvent.input(screen.getByPlaceholderText('Filter (wildcards: street*, *2.zip)'), { target: { value: '' } });
    expect(facet('☑ Selected', 0).tagName).toBe('BUTTON');
    await fireEvent.click(facet('☑ Selected', 0));
    expect(facet('☑ Selected', 0).classList.contains('active')).toBe(true);
    const box = [...document.querySelectorAll('.cell')].find((c) => c.querySelector('.ename')!.textContent === 'b.7z')!.querySelector('input')!;
    await fireEvent.click(box);
    expect(get(selection).rom_folder_sel['/roms/nes']).toEqual({ default_on: true, overrides: { 'b.7z': false } });
    expect(cellNames()).toEqual(['a.zip', '▤ Arcade /', 'readme', 'street1.zip']);
    // The cell the click flipped shows the next entity now, selected like every one shown.
    expect(boxes()).toEqual([true, true, true, true]);
    expect(counts()).toBe('4 / 5');
    expect(facet('☐ Unselected', 0).textContent).toBe('☐ Unselected1');
    await fireEvent.click(facet('▤ Subfolder', 1));
    expect(cellNames()).toEqual(['▤ Arcade /']);
  });

  it('under "unselected", each click on the first cell ticks one entity and every box shown stays empty', async () => {
    render(RomPicker, { props: { wheel: 'Nes', onClose: () => {} } });
    await settle();
    await fireEvent.click(screen.getByText('☐ Deselect all'));
    await fireEvent.click(facet('☐ Unselected', 0));
    for (let left = 5; left > 0; left--) {
      expect(cellNames()).toHaveLength(left);
      expect(boxes()).toEqual(new Array(left).fill(false));
      await fireEvent.click(document.querySelector('.cell input')!);
      expect(counts()).toBe(`${6 - left} / 5`);
    }
    expect(cellNames()).toEqual([]);
  });

  it('a filter that shows nothing and then something: each cell its own row, tick and kind', async () => {
    render(RomPicker, { props: { wheel: 'Nes', onClose: () => {} } });
    await settle();
    const field = screen.getByPlaceholderText('Filter (wildcards: street*, *2.zip)');
    await fireEvent.click([...document.querySelectorAll('.cell')][0].querySelector('input')!); // a.zip unticked
    await fireEvent.input(field, { target: { value: 'nothing*' } });
    expect(document.querySelectorAll('.cell')).toHaveLength(0);
    // What the elements of earlier cells hold stays out of sight.
    expect([...document.querySelector('.layer')!.children].every((c) => (c as HTMLElement).hidden)).toBe(true);
    await fireEvent.input(field, { target: { value: '*' } });
    const shown = [...document.querySelectorAll('.cell')].map((c) => [
      c.querySelector('.ename')!.textContent,
      (c.querySelector('input') as HTMLInputElement).checked,
      c.classList.contains('unticked'),
      c.classList.contains('dir'),
    ]);
    expect(shown).toEqual([
      ['a.zip', false, true, false],
      ['▤ Arcade /', true, false, true],
      ['b.7z', true, false, false],
      ['readme', true, false, false],
      ['street1.zip', true, false, false],
    ]);
    await fireEvent.input(field, { target: { value: 'st*' } });
    expect(cellNames()).toEqual(['street1.zip']);
    expect((document.querySelector('.cell input') as HTMLInputElement).checked).toBe(true);
  });

  it('bulk actions write every folder; sort changes order', async () => {
    render(RomPicker, { props: { wheel: 'Nes', onClose: () => {} } });
    await settle();
    await fireEvent.click(screen.getByText('Rom-ext only'));
    expect(counts()).toBe('3 / 5');
    expect(document.querySelectorAll('.cell.unticked')).toHaveLength(2);
    await fireEvent.click(screen.getByText('☐ Deselect all'));
    expect(counts()).toBe('0 / 5');
    await fireEvent.input(screen.getByPlaceholderText('Filter (wildcards: street*, *2.zip)'), { target: { value: 'street*' } });
    await fireEvent.click(screen.getByText('Select filtered'));
    expect(get(selection).rom_folder_sel['/roms/extra']).toEqual({ default_on: false, overrides: { 'street1.zip': true } });
    expect(counts()).toBe('1 / 5');
    await fireEvent.click(screen.getByText('☑ Select all'));
    expect(counts()).toBe('5 / 5');
    await fireEvent.input(screen.getByPlaceholderText('Filter (wildcards: street*, *2.zip)'), { target: { value: '' } });
    await fireEvent.change(screen.getByLabelText('Sort'), { target: { value: 'size-desc' } });
    expect(cellNames()).toEqual(['▤ Arcade /', 'b.7z', 'a.zip', 'street1.zip', 'readme']);
  });

  it('scrolling then typing a filter returns the grid to the top; ticks keep the scroll', async () => {
    listing = { sources: [source('/k', Array.from({ length: 600 }, (_, i) => file(`f${String(i).padStart(3, '0')}.zip`, { size: i })))] };
    render(RomPicker, { props: { wheel: 'Nes', onClose: () => {} } });
    await settle();
    // The grid has no height here: only the overscan rows below its top are drawn.
    expect(document.querySelectorAll('.cell')).toHaveLength(OVERSCAN * COLUMNS);
    const grid = document.querySelector('.grid') as HTMLElement;
    grid.scrollTop = 2200;
    await fireEvent.scroll(grid);
    const firstRow = Math.floor(2200 / ROW_HEIGHT) - OVERSCAN;
    expect(cellNames()[0]).toBe(`f${String(firstRow * COLUMNS).padStart(3, '0')}.zip`);
    await fireEvent.click(document.querySelector('.cell input')!);
    expect(grid.scrollTop).toBe(2200);
    await fireEvent.input(screen.getByPlaceholderText('Filter (wildcards: street*, *2.zip)'), { target: { value: 'f*' } });
    expect(grid.scrollTop).toBe(0);
    expect(cellNames()[0]).toBe('f000.zip');
  });

  it('shows a failed load, with zero counts and inert bulk actions; ← closes', async () => {
    shell.on('cmd_list_rom_entities', () => Promise.reject('missing argument wheel'));
    const onClose = vi.fn();
    render(RomPicker, { props: { wheel: 'Nes', onClose } });
    await settle();
    expect(document.querySelector('.msg.failed')!.textContent).toBe('Failed to read ROM folder: missing argument wheel');
    expect(counts()).toBe('0 / 0');
    expect(document.querySelector('.rootline')).toBeNull();
    await fireEvent.click(screen.getByText('☑ Select all'));
    expect(get(selection).rom_folder_sel).toEqual({});
    await fireEvent.click(screen.getByText('←'));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('a reply without sources is an empty grid; a same-root rescan does not reload', async () => {
    listing = { sources: [] };
    render(RomPicker, { props: { wheel: 'Nes', onClose: () => {} } });
    await settle();
    expect(counts()).toBe('0 / 0');
    expect(document.querySelector('.spacer')!.getAttribute('style')).toContain('height: 0px');
    scanResult.set(scan([wheel('Nes'), wheel('Other')], '/vl'));
    await settle();
    expect(shell.callsOf('cmd_list_rom_entities')).toHaveLength(1);
  });
});

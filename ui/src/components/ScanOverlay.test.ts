import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { cleanup, render } from '@testing-library/svelte';
import ScanOverlay from './ScanOverlay.svelte';
import { scanning } from '../state/stores';
import { installFakeShell, settle, type FakeShell } from '../test/fakeShell';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
});
afterEach(() => cleanup());

const text = (sel: string) => document.querySelector(sel)?.textContent ?? null;

describe('scan overlay', () => {
  it('shows only while scanning, follows the events and restarts with each scan', async () => {
    render(ScanOverlay);
    await settle();
    expect(shell.listening('scan://progress')).toBe(1);
    expect(document.querySelector('.overlay')).toBeNull();
    scanning.set(true);
    await settle(1);
    expect(text('h3')).toBe('Scanning Velarro folder…');
    expect(text('.stats')!.trim()).toBe('Reading Main Menu.xml…');
    shell.emit('scan://progress', { kind: 'started', total_wheels: 3 });
    await settle(1);
    expect(text('.stats')!.trim()).toBe('Wheel 0 of 3 · 0%');
    expect(document.querySelector('.curwheel')).toBeNull();
    shell.emit('scan://progress', { kind: 'wheel', index: 1, total: 3, name: 'Sega Genesis' });
    await settle(1);
    expect(text('.stats')!.trim()).toBe('Wheel 2 of 3 · 67%');
    expect(text('.curwheel')).toBe('Sega Genesis');
    expect((document.querySelector('.bar') as HTMLElement).style.width).toBe('67%');
    scanning.set(false);
    await settle(1);
    expect(document.querySelector('.overlay')).toBeNull();
    scanning.set(true);
    await settle(1);
    expect(text('.stats')!.trim()).toBe('Reading Main Menu.xml…');
    expect(document.querySelector('.curwheel')).toBeNull();
  });

  it('a started event with no wheels keeps the reading text', async () => {
    render(ScanOverlay);
    await settle();
    scanning.set(true);
    shell.emit('scan://progress', { kind: 'started', total_wheels: 0 });
    await settle(1);
    expect(text('.stats')!.trim()).toBe('Reading Main Menu.xml…');
  });

  it('a scan begun during a press of the pointer lets that press end beneath, then takes the mouse', async () => {
    render(ScanOverlay);
    await settle();
    const layer = () => document.querySelector('.overlay')!;
    window.dispatchEvent(new Event('pointerdown'));
    scanning.set(true);
    await settle(1);
    expect(layer().classList.contains('pass')).toBe(true);
    window.dispatchEvent(new Event('pointerup'));
    await settle(2);
    expect(layer().classList.contains('pass')).toBe(false);
    scanning.set(false);
    await settle(1);
    // Without a press, the overlay takes the mouse from its first moment.
    scanning.set(true);
    await settle(1);
    expect(layer().classList.contains('pass')).toBe(false);
    scanning.set(false);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import CopyDialog from './CopyDialog.svelte';
import { scanning, selection } from '../state/stores';
import { setWheelChecked } from '../state/mutations';
import { installFakeShell, settle, type FakeShell } from '../test/fakeShell';

let shell: FakeShell;

beforeEach(() => {
  shell = installFakeShell({ cmd_start_copy: () => null, cmd_cancel_copy: () => null });
  selection.update((s) => ({ ...s, source: '/src', destination: '/dst' }));
  setWheelChecked('A', true);
});
afterEach(() => cleanup());

const text = (sel: string) => document.querySelector(sel)?.textContent ?? null;
const stats = () => [...document.querySelectorAll('.stats > div')].map((d) => d.textContent);
/** The dialog draws its events once per animation frame. */
const drawn = async () => {
  await settle(1);
  await new Promise((r) => requestAnimationFrame(r));
};
const bar = () => (document.querySelector('.bar') as HTMLElement).style.width;

describe('copy dialog', () => {
  it('subscribes before it starts the copy, with a copy of the selection and its destination', async () => {
    render(CopyDialog, { props: { onDone: () => {} } });
    expect(text('h3')).toBe('Copying...');
    expect(stats()).toEqual(['Copied: 0 files · 0 B / 0 B (0%)', 'Skipped: 0 · Errors: 0', '']);
    expect(screen.getByRole('button').textContent).toBe('Cancel');
    await settle();
    expect(shell.calls.map((c) => c.cmd)).toEqual(['plugin:event|listen', 'plugin:event|listen', 'cmd_start_copy']);
    expect(shell.listening('copy://progress')).toBe(1);
    expect(shell.listening('shell://events-lost')).toBe(1);
    const start = shell.callsOf('cmd_start_copy')[0];
    expect(start.dest).toBe('/dst');
    expect(start.selection.wheels.A.checked).toBe(true);
  });

  it('follows the job to Done, and Close calls onDone and ends the subscription', async () => {
    const onDone = vi.fn();
    const { unmount } = render(CopyDialog, { props: { onDone } });
    await settle();
    shell.emit('copy://progress', { kind: 'started', total_files: 2, total_bytes: 2048 });
    shell.emit('copy://progress', { kind: 'file', path: '/dst/a', bytes_done: 1024, bytes_total: 0 });
    shell.emit('copy://progress', { kind: 'device_wait', path: '/dst/b', waited_s: 4 });
    await drawn();
    expect(text('h3')).toBe('Waiting for device…');
    expect(text('.devwait')).toBe('⚠ Drive not responding — paused, waiting for it to come back (4s)…');
    expect(stats()[0]).toBe('Copied: 1 files · 1.0 KB / 2.0 KB (50%)');
    expect(bar()).toBe('50%');
    expect(text('.curpath')).toBe('/dst/b');
    shell.emit('copy://progress', { kind: 'skipped', path: '/dst/b', reason: 'same_size' });
    shell.emit('copy://progress', { kind: 'error', path: '/dst/c', error: 'denied' });
    await drawn();
    expect(document.querySelector('.devwait')).toBeNull();
    expect(text('h3')).toBe('Copying...');
    expect([...document.querySelectorAll('.log > div')].map((d) => d.textContent)).toEqual(['COPY /dst/a', 'SKIP /dst/b', 'ERR  /dst/c :: denied']);
    await fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(shell.callsOf('cmd_cancel_copy')).toHaveLength(1);
    expect(text('h3')).toBe('Copying...');
    shell.emit('copy://progress', {
      kind: 'finished',
      copied_files: 1,
      copied_bytes: 1024,
      skipped_files: 1,
      error_count: 1,
      duration_ms: 5,
      cancelled: false,
      log_path: '/dst/Quorvel-1.log',
    });
    await drawn();
    expect(text('h3')).toBe('Done');
    await fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onDone).toHaveBeenCalledOnce();
    unmount();
    await settle();
    expect(shell.listening('copy://progress')).toBe(0);
    expect(shell.listening('shell://events-lost')).toBe(0);
  });

  it('when events were lost on the way, offers Close with a line that points to the copy log', async () => {
    const onDone = vi.fn();
    render(CopyDialog, { props: { onDone } });
    await settle();
    shell.emit('copy://progress', { kind: 'started', total_files: 300000, total_bytes: 300000 });
    shell.emit('copy://progress', { kind: 'skipped', path: '/dst/a', reason: 'same_size' });
    await drawn();
    expect(screen.getByRole('button').textContent).toBe('Cancel');
    shell.emit('shell://events-lost', {});
    await drawn();
    expect(text('h3')).toBe('Progress interrupted');
    const log = [...document.querySelectorAll('.log > div')].map((d) => d.textContent);
    expect(log).toEqual([
      'SKIP /dst/a',
      "The progress display was interrupted: some of this copy's events did not reach the page. The copy log in the destination folder holds the whole story.",
    ]);
    // The notice stands beside the counters, where the person looks, also once the job has ended
    // and however many lines come after it.
    const notice = "⚠ Progress interrupted — some of this copy's events did not reach the page, so the counts here may fall short; the copy log in the destination folder lists every file.";
    expect(stats()).toEqual(['Copied: 0 files · 0 B / 293 KB (0%)', 'Skipped: 1 · Errors: 0', notice, '']);
    for (let i = 0; i < 60; i++) shell.emit('copy://progress', { kind: 'skipped', path: `/dst/b${i}`, reason: 'same_size' });
    shell.emit('copy://progress', { kind: 'finished', copied_files: 0, copied_bytes: 0, skipped_files: 300000, error_count: 0, duration_ms: 9, cancelled: false, log_path: '/dst/Quorvel-1.log' });
    await drawn();
    expect(text('h3')).toBe('Done');
    expect(text('.stats .interrupted')).toBe(notice);
    expect(stats()[1]).toBe('Skipped: 61 · Errors: 0');
    await fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onDone).toHaveBeenCalledOnce();
  });

  it('a refused start counts one error, logs it and offers Close', async () => {
    shell.on('cmd_start_copy', () => Promise.reject({ kind: 'other', message: 'no scan in state' }));
    const onDone = vi.fn();
    render(CopyDialog, { props: { onDone } });
    await settle();
    expect(stats()[1]).toBe('Skipped: 0 · Errors: 1');
    expect([...document.querySelectorAll('.log > div')].map((d) => d.textContent)).toEqual(['[other] · no scan in state']);
    expect(bar()).toBe('0%');
    expect(text('h3')).toBe('Not started');
    await fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onDone).toHaveBeenCalledOnce();
  });

  it('after a refused start shows no event of the job that runs elsewhere', async () => {
    const other = (path: string) => shell.emit('copy://progress', { kind: 'file', path, bytes_done: 10, bytes_total: 20 });
    shell.on('cmd_start_copy', () => {
      other('/elsewhere/a');
      return Promise.reject({ kind: 'job_already_running' });
    });
    render(CopyDialog, { props: { onDone: () => {} } });
    await settle();
    other('/elsewhere/b');
    shell.emit('copy://progress', { kind: 'finished', copied_files: 2, copied_bytes: 20, skipped_files: 0, error_count: 0, duration_ms: 1, cancelled: false, log_path: '/elsewhere/Quorvel-1.log' });
    await drawn();
    expect([...document.querySelectorAll('.log > div')].map((d) => d.textContent)).toEqual(['[job_already_running]']);
    expect(stats()).toEqual(['Copied: 0 files · 0 B / 0 B (0%)', 'Skipped: 0 · Errors: 1', '']);
    // No job of this dialog runs.
    expect(text('h3')).toBe('Not started');
    expect(screen.getByRole('button').textContent).toBe('Close');
    expect(shell.listening('copy://progress')).toBe(0);
  });

  it('waits for a scan that runs, then starts with the selection as it is then', async () => {
    scanning.set(true);
    render(CopyDialog, { props: { onDone: () => {} } });
    await settle();
    expect(shell.listening('copy://progress')).toBe(1);
    expect(shell.callsOf('cmd_start_copy')).toHaveLength(0);
    expect(text('h3')).toBe('Copying...');
    selection.update((s) => ({ ...s, source: '/scanned' }));
    scanning.set(false);
    await settle();
    expect(shell.callsOf('cmd_start_copy')).toHaveLength(1);
    expect(shell.callsOf('cmd_start_copy')[0].selection.source).toBe('/scanned');
  });

  it('does not start a job it could not follow', async () => {
    shell.invoke = async (cmd: string) => {
      shell.calls.push({ cmd, args: {} });
      if (cmd === 'plugin:event|listen') throw 'event plugin not offered';
      return null;
    };
    render(CopyDialog, { props: { onDone: () => {} } });
    await settle();
    expect(shell.callsOf('cmd_start_copy')).toHaveLength(0);
    expect(text('.log')).toBe('event plugin not offered');
    expect(screen.getByRole('button').textContent).toBe('Close');
  });
});

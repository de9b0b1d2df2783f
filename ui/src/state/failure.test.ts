import { afterEach, describe, expect, it, vi } from 'vitest';
import { reportFailure, type FailurePlace } from './failure';

afterEach(() => vi.restoreAllMocks());

describe('reportFailure', () => {
  const refusal = { kind: 'invalid_source', message: 'not a directory: /x' };
  it.each<[string, FailurePlace, string | null]>([
    ['the console only', { what: 'listMediaTree' }, null],
    ['the console and the message box', { what: 'dest info', alert: 'Destination check' }, 'Destination check failed:\n[invalid_source] · not a directory: /x'],
    ['a hint after the text', { what: 'scan', alert: 'Scan', hint: '\n\n(see the log)' }, 'Scan failed:\n[invalid_source] · not a directory: /x\n\n(see the log)'],
  ])('%s', (_, place, boxed) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const box = vi.spyOn(window, 'alert').mockImplementation(() => {});
    expect(reportFailure(refusal, place)).toBe('[invalid_source] · not a directory: /x');
    expect(logged.mock.calls).toEqual([[`${place.what} failed:`, refusal]]);
    expect(box.mock.calls).toEqual(boxed === null ? [] : [[boxed]]);
  });

  it('a rejection that is a text comes back as that text', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(reportFailure('the shell went away', { what: 'listRomEntities' })).toBe('the shell went away');
  });
});

import { describe, expect, it, vi } from 'vitest';
import { formatBytes, formatError, percentOf } from './format';
import { overBudget } from './ui';

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [10_239, '10.0 KB'],
    [10_240, '10 KB'],
    [10_752, '11 KB'],
    [1_048_575, '1024 KB'],
    [1_048_576, '1.0 MB'],
    [5 * 1024 ** 3 + 1024 ** 3 / 4, '5.3 GB'],
    [1024 ** 4, '1.0 TB'],
    [1024 ** 5, '1024 TB'],
    [3 * 1024 ** 5, '3072 TB'],
  ])('%d bytes give %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe('formatError', () => {
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;
  it.each<[string, unknown, string]>([
    ['null', null, 'unknown'],
    ['absent', undefined, 'unknown'],
    ['text', 'plain shell text', 'plain shell text'],
    ['io', { kind: 'io', path: '/x', message: 'denied' }, '[io] · denied · path: /x'],
    ['parse', { kind: 'parse', file: '/m.xml', message: 'xml: at pos 3: bad' }, '[parse] · xml: at pos 3: bad · file: /m.xml'],
    ['invalid_source', { kind: 'invalid_source', reason: 'not a directory: /n' }, '[invalid_source] · not a directory: /n'],
    ['job_already_running', { kind: 'job_already_running' }, '[job_already_running]'],
    ['other', { kind: 'other', message: 'no scan in state' }, '[other] · no scan in state'],
    ['empty members are skipped', { kind: '', message: 'm', path: '' }, 'm'],
    ['empty object', {}, '{}'],
    ['object without known members', { code: 5 }, '{"code":5}'],
    ['page error', new Error('boom'), 'boom'],
    ['cycle', cyclic, '[object Object]'],
    ['number', 42, '42'],
    ['boolean', false, 'false'],
  ])('%s', (_label, value, text) => {
    expect(formatError(value)).toBe(text);
  });
});

describe('percentOf', () => {
  it.each([
    [0, 0, 0],
    [500, 0, 0],
    [1, 8, 13],
    [1, 3, 33],
    [2, 3, 67],
    [1, 200, 1],
    [199, 200, 100],
    [300, 200, 100],
  ])('%d of %d is %d %%', (done, total, pct) => {
    expect(percentOf(done, total)).toBe(pct);
  });
});

describe('overBudget', () => {
  it.each([
    [100, { free_bytes: 100, total_bytes: 500 }, false],
    [101, { free_bytes: 100, total_bytes: 500 }, true],
    [10 ** 15, null, false],
    [10 ** 15, undefined, false],
  ])('total %d', (total, space, over) => {
    expect(overBudget(total, space)).toBe(over);
  });
});

describe('activateOnKey', () => {
  it.each([
    [' ', 1, true],
    ['Enter', 1, true],
    ['a', 0, false],
    ['Tab', 0, false],
  ])('key %j', async (key, clicks, prevented) => {
    const { activateOnKey } = await import('./ui');
    const row = document.createElement('div');
    const onClick = vi.fn();
    row.addEventListener('click', onClick);
    row.addEventListener('keydown', activateOnKey);
    document.body.append(row);
    const ev = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
    row.dispatchEvent(ev);
    expect(onClick).toHaveBeenCalledTimes(clicks);
    expect(ev.defaultPrevented).toBe(prevented);
    row.remove();
  });
});

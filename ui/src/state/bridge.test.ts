import { describe, expect, it, vi } from 'vitest';
import { api } from './api';
import { createHttpShell } from './httpShell';
import type { StreamMessage } from './eventStream';
import { installShell } from './shell';
import { installFakeShell } from '../test/fakeShell';
import { freshSelection } from './stores';

describe('api over the shell interface', () => {
  it('sends each command with its argument names', async () => {
    const shell = installFakeShell();
    for (const cmd of [
      'cmd_scan_source',
      'cmd_get_dest_info',
      'cmd_list_media_tree',
      'cmd_list_rom_entities',
      'cmd_compute_selection_sizes',
      'cmd_list_profiles',
      'cmd_save_profile',
      'cmd_load_profile',
      'cmd_delete_profile',
      'cmd_start_copy',
      'cmd_cancel_copy',
      'plugin:dialog|open',
    ])
      shell.on(cmd, () => null);
    const sel = freshSelection();
    await api.scanSource('/s');
    await api.getDestInfo('/d');
    await api.listMediaTree('/r', 'W');
    await api.listMediaTree('/r', 'W', 'Video');
    await api.listRomEntities('/r', 'W');
    await api.computeSelectionSizes(sel);
    await api.listProfiles();
    await api.saveProfile('p', sel);
    await api.loadProfile('p');
    await api.deleteProfile('p');
    await api.startCopy(sel, '/d');
    await api.cancelCopy();
    await api.pickFolder('Pick');
    expect(shell.calls).toEqual([
      { cmd: 'cmd_scan_source', args: { source: '/s' } },
      { cmd: 'cmd_get_dest_info', args: { dest: '/d' } },
      { cmd: 'cmd_list_media_tree', args: { source: '/r', wheel: 'W', subPath: null } },
      { cmd: 'cmd_list_media_tree', args: { source: '/r', wheel: 'W', subPath: 'Video' } },
      { cmd: 'cmd_list_rom_entities', args: { source: '/r', wheel: 'W' } },
      { cmd: 'cmd_compute_selection_sizes', args: { args: { selection: sel } } },
      { cmd: 'cmd_list_profiles', args: {} },
      { cmd: 'cmd_save_profile', args: { name: 'p', selection: sel } },
      { cmd: 'cmd_load_profile', args: { name: 'p' } },
      { cmd: 'cmd_delete_profile', args: { name: 'p' } },
      { cmd: 'cmd_start_copy', args: { selection: sel, dest: '/d' } },
      { cmd: 'cmd_cancel_copy', args: {} },
      { cmd: 'plugin:dialog|open', args: { options: { directory: true, title: 'Pick' } } },
    ]);
  });

  it('hands rejections to the caller untouched', async () => {
    const err = { kind: 'invalid_source', reason: 'not a directory: /x' };
    installFakeShell({ cmd_scan_source: () => Promise.reject(err) });
    await expect(api.scanSource('/x')).rejects.toBe(err);
  });

  it('delivers payloads alone, and unsubscribing ends delivery and frees the callback', async () => {
    const shell = installFakeShell();
    const seen: unknown[] = [];
    const unsub = await api.onCopyProgress((p) => seen.push(p));
    const listen = shell.callsOf('plugin:event|listen')[0];
    expect(listen).toEqual({ event: 'copy://progress', target: { kind: 'Any' }, handler: expect.any(Number) });
    shell.emit('copy://progress', { kind: 'started', total_files: 1, total_bytes: 2 });
    shell.emit('scan://progress', { kind: 'done' });
    expect(seen).toEqual([{ kind: 'started', total_files: 1, total_bytes: 2 }]);
    await unsub();
    expect(shell.callsOf('plugin:event|unlisten')).toEqual([{ event: 'copy://progress', eventId: expect.any(Number) }]);
    shell.runCallback(listen.handler, { event: 'copy://progress', id: 0, payload: { kind: 'done' } });
    expect(seen).toHaveLength(1);
  });

  it('a failed subscription rejects and leaves no callback behind', async () => {
    const shell = installFakeShell();
    const transform = vi.spyOn(shell, 'transformCallback');
    const unregister = vi.spyOn(shell, 'unregisterCallback');
    shell.invoke = async () => {
      throw 'not permitted';
    };
    await expect(api.onScanProgress(() => {})).rejects.toBe('not permitted');
    expect(unregister).toHaveBeenCalledWith(transform.mock.results[0].value);
  });
});

type Reply = { status: number; result?: string; body: string };

function fakeFetch(replies: Record<string, Reply | ((body: any) => Reply)>, headers: Record<string, string> = {}) {
  const sent: any[] = [];
  const fetch = vi.fn(async (url: string, init: RequestInit) => {
    expect(url).toBe('/ipc');
    expect(init).toMatchObject({ method: 'POST', credentials: 'omit' });
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', ...headers });
    const body = JSON.parse(init.body as string);
    sent.push(body);
    const r = replies[body.cmd];
    const reply = typeof r === 'function' ? r(body) : r;
    return {
      status: reply.status,
      headers: { get: (h: string) => (h.toLowerCase() === 'x-quorvel-result' ? (reply.result ?? null) : null) },
      text: async () => reply.body,
    } as unknown as Response;
  });
  return { fetch: fetch as unknown as typeof globalThis.fetch, sent };
}

class FakeEventStream {
  static last: FakeEventStream;
  url: string;
  handlers = new Map<string, ((m: StreamMessage) => void)[]>();
  constructor(url: string) {
    this.url = url;
    FakeEventStream.last = this;
  }
  addEventListener(name: string, fn: (m: StreamMessage) => void) {
    this.handlers.set(name, [...(this.handlers.get(name) ?? []), fn]);
  }
  send(name: string, data: string) {
    for (const fn of this.handlers.get(name) ?? []) fn({ data });
  }
}

describe('HTTP shell of the loopback host', () => {
  it('resolves ok replies, rejects err replies with the parsed value and other statuses with a text', async () => {
    const { fetch, sent } = fakeFetch({
      a: { status: 200, result: 'ok', body: '{"x":1}' },
      b: { status: 200, result: 'ok', body: 'null' },
      c: { status: 200, result: 'err', body: '{"kind":"other","message":"m"}' },
      d: { status: 200, result: 'err', body: '"unknown command d"' },
      e: { status: 401, body: '' },
      f: { status: 200, result: 'ok', body: '{broken' },
    });
    const sh = createHttpShell({ fetch });
    await expect(sh.invoke('a', { q: 1 })).resolves.toEqual({ x: 1 });
    await expect(sh.invoke('b')).resolves.toBeNull();
    await expect(sh.invoke('c')).rejects.toEqual({ kind: 'other', message: 'm' });
    await expect(sh.invoke('d')).rejects.toBe('unknown command d');
    await expect(sh.invoke('e')).rejects.toMatch(/401/);
    await expect(sh.invoke('f')).rejects.toMatch(/not JSON/);
    expect(sent[0]).toEqual({ cmd: 'a', args: { q: 1 } });
    expect(sent[1]).toEqual({ cmd: 'b', args: {} });
  });

  it('delivers each SSE message of a name to its listeners as {event, id, payload} until unlisten', async () => {
    let nextId = 40;
    const { fetch, sent } = fakeFetch({
      'plugin:event|listen': () => ({ status: 200, result: 'ok', body: String(nextId++) }),
      'plugin:event|unlisten': { status: 200, result: 'ok', body: 'null' },
    });
    const sh = createHttpShell({ fetch, openEvents: (url: string) => new FakeEventStream(url) });
    expect(FakeEventStream.last.url).toBe('/events');
    const got: any[] = [];
    const cb1 = sh.transformCallback((d) => got.push(['one', d]));
    const cb2 = sh.transformCallback((d) => got.push(['two', d]));
    const id1 = await sh.invoke('plugin:event|listen', { event: 'copy://progress', target: { kind: 'Any' }, handler: cb1 });
    const id2 = await sh.invoke('plugin:event|listen', { event: 'scan://progress', target: { kind: 'Any' }, handler: cb2 });
    expect([id1, id2]).toEqual([40, 41]);
    FakeEventStream.last.send('copy://progress', '{"kind":"started","total_files":1,"total_bytes":5}');
    FakeEventStream.last.send('scan://progress', '{"kind":"done"}');
    FakeEventStream.last.send('other://x', '{}');
    expect(got).toEqual([
      ['one', { event: 'copy://progress', id: 40, payload: { kind: 'started', total_files: 1, total_bytes: 5 } }],
      ['two', { event: 'scan://progress', id: 41, payload: { kind: 'done' } }],
    ]);
    await sh.invoke('plugin:event|unlisten', { event: 'copy://progress', eventId: 40 });
    FakeEventStream.last.send('copy://progress', '{"kind":"done"}');
    expect(got).toHaveLength(2);
    expect(sent.map((b) => b.cmd)).toEqual(['plugin:event|listen', 'plugin:event|listen', 'plugin:event|unlisten']);
  });

  it('takes the token from its address, sends it on every call and the stream, and clears the address', async () => {
    const { fetch, sent } = fakeFetch(
      { a: { status: 200, result: 'ok', body: '1' }, 'plugin:event|listen': { status: 200, result: 'ok', body: '7' } },
      { Authorization: 'Bearer ab+c/d' },
    );
    const replaced: string[] = [];
    const history = { state: { k: 1 }, replaceState: vi.fn((_s: unknown, _t: string, url: string) => replaced.push(url)) };
    const location = { href: 'http://127.0.0.1:4000/?x=1&token=ab%2Bc%2Fd#top' };
    const sh = createHttpShell({ fetch, openEvents: (url: string) => new FakeEventStream(url), location, history });
    expect(replaced).toEqual(['/?x=1#top']);
    expect(history.replaceState).toHaveBeenCalledWith({ k: 1 }, '', '/?x=1#top');
    expect(FakeEventStream.last.url).toBe('/events?token=ab%2Bc%2Fd');
    await expect(sh.invoke('a')).resolves.toBe(1);
    await expect(sh.invoke('plugin:event|listen', { event: 'e', handler: 1 })).resolves.toBe(7);
    expect(sent).toHaveLength(2);
  });

  it('keeps the token for the tab, so that a reload without it in the address still calls with it', async () => {
    const stored = new Map<string, string>();
    const storage = { getItem: (k: string) => stored.get(k) ?? null, setItem: (k: string, v: string) => void stored.set(k, v) };
    const history = { state: null, replaceState: vi.fn() };
    const first = fakeFetch({ a: { status: 200, result: 'ok', body: '1' } }, { Authorization: 'Bearer t1' });
    createHttpShell({ fetch: first.fetch, location: { href: 'http://127.0.0.1:4000/?token=t1' }, history, storage });
    // The reload: the address bar no longer holds the token.
    const again = fakeFetch({ a: { status: 200, result: 'ok', body: '2' } }, { Authorization: 'Bearer t1' });
    const sh = createHttpShell({
      fetch: again.fetch,
      location: { href: 'http://127.0.0.1:4000/' },
      history,
      storage,
      openEvents: (url: string) => new FakeEventStream(url),
    });
    expect(FakeEventStream.last.url).toBe('/events?token=t1');
    await expect(sh.invoke('a')).resolves.toBe(2);
    // A new address (the host started again) brings its own token, which replaces the kept one.
    createHttpShell({ fetch: again.fetch, location: { href: 'http://127.0.0.1:4000/?token=t2' }, history, storage });
    expect(stored.get('quorvel-token')).toBe('t2');
  });

  it('works from the address alone where the tab cannot keep anything', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const storage = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
    };
    const history = { state: null, replaceState: vi.fn() };
    const { fetch } = fakeFetch({ a: { status: 200, result: 'ok', body: '1' } }, { Authorization: 'Bearer t1' });
    const sh = createHttpShell({ fetch, location: { href: 'http://127.0.0.1:4000/?token=t1' }, history, storage });
    await expect(sh.invoke('a')).resolves.toBe(1);
    expect(() => createHttpShell({ fetch, location: { href: 'http://127.0.0.1:4000/' }, history, storage })).not.toThrow();
  });

  it('says once, plainly, that the address must be opened again when the host refuses the token', async () => {
    const alerts: string[] = [];
    let refuseStream!: (status: number) => void;
    const { fetch } = fakeFetch({ a: { status: 401, body: '' }, b: { status: 403, body: '' } });
    const sh = createHttpShell({
      fetch,
      location: { href: 'http://127.0.0.1:4000/' },
      alert: (t) => alerts.push(t),
      openEvents: (url: string, refused) => ((refuseStream = refused), new FakeEventStream(url)),
    });
    await expect(sh.invoke('b')).rejects.toMatch(/HTTP status 403/);
    expect(alerts).toEqual([]);
    await expect(sh.invoke('a')).rejects.toMatch(/HTTP status 401/);
    await expect(sh.invoke('a')).rejects.toMatch(/HTTP status 401/);
    refuseStream(401);
    expect(alerts).toEqual([
      "Quorvel does not accept this page's calls (HTTP status 401).\nOpen the address that quorvel --serve printed (http://127.0.0.1:4000/?token=…) again.",
    ]);
  });

  it('leaves an address without a token as it is', () => {
    const history = { state: null, replaceState: vi.fn() };
    createHttpShell({ fetch: vi.fn() as unknown as typeof fetch, location: { href: 'http://localhost:1/' }, history });
    expect(history.replaceState).not.toHaveBeenCalled();
  });

  it('is installed only when the host injected no shell', () => {
    const injected = installFakeShell();
    expect(installShell(window)).toBe(injected);
    delete window.__QUORVEL__;
    const own = installShell(window);
    expect(own).not.toBe(injected);
    expect(window.__QUORVEL__).toBe(own);
  });

  it('runs a once callback a single time and ignores unknown ids', () => {
    const sh = createHttpShell({ fetch: vi.fn() as unknown as typeof fetch });
    const fn = vi.fn();
    const id = sh.transformCallback(fn, true);
    sh.runCallback(id, 1);
    sh.runCallback(id, 2);
    sh.runCallback(9999, 3);
    expect(fn.mock.calls).toEqual([[1]]);
  });
});

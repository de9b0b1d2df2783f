// The shell interface over the loopback host: commands through POST /ipc, events from one
// Server-Sent-Events stream on /events, delivered to the callbacks listening to each name.
// The host's token comes in the page's own address: it is sent with every call and the stream,
// and taken out of the address bar so that it is neither shown, kept in the history nor handed
// on. The tab keeps it in its session storage (per tab and per origin, the port included, so no
// other local port can read it), so that a reload of the page still holds it.
import type { EventStream, StreamMessage } from './eventStream';
import { ListenerTable } from './listenerTable';
import type { Shell } from './shellInterface';

type Callback = { fn: (data: any) => void; once: boolean };

export interface HttpShellEnv {
  fetch: typeof fetch;
  /** Opens the event stream at a URL; `refused` hears the status of a stream the host refused. */
  openEvents?: (url: string, refused: (status: number) => void) => EventStream;
  location?: Pick<Location, 'href'>;
  history?: Pick<History, 'replaceState' | 'state'>;
  /** The tab's session storage. */
  storage?: Pick<Storage, 'getItem' | 'setItem'>;
  /** Tells the user something they must act on. */
  alert?: (text: string) => void;
}

const TOKEN_KEY = 'quorvel-token';

/**
 * The `token` of the page's address, removed from the address bar and kept in the tab's
 * storage; without one in the address, the token the tab kept.
 */
export function takeAddressToken(env: Pick<HttpShellEnv, 'location' | 'history' | 'storage'>): string {
  if (env.location == null) return '';
  const url = new URL(env.location.href);
  const token = url.searchParams.get('token');
  if (token === null) return kept(env.storage);
  try {
    env.storage?.setItem(TOKEN_KEY, token);
  } catch (e) {
    console.error('the session token cannot be kept for a reload:', e);
  }
  if (env.history != null) {
    url.searchParams.delete('token');
    env.history.replaceState(env.history.state, '', url.pathname + url.search + url.hash);
  }
  return token;
}

function kept(storage: HttpShellEnv['storage']): string {
  try {
    return storage?.getItem(TOKEN_KEY) ?? '';
  } catch {
    return '';
  }
}

/** What the page says, once, when the host no longer takes its token. */
export function sessionEndedText(origin: string | null): string {
  const address = origin ? ` (${origin}/?token=…)` : '';
  return `Quorvel does not accept this page's calls (HTTP status 401).\nOpen the address that quorvel --serve printed${address} again.`;
}

export function createHttpShell(env: HttpShellEnv = globalThis as unknown as HttpShellEnv): Shell {
  const callbacks = new Map<number, Callback>();
  const listeners = new ListenerTable();
  const streamed = new Set<string>();
  let nextCallback = 1;
  const token = takeAddressToken(env);
  let told = false;
  const unauthorized = (status: number) => {
    if (status !== 401 || told) return;
    told = true;
    env.alert?.(sessionEndedText(env.location ? new URL(env.location.href).origin : null));
  };
  const stream = env.openEvents
    ? env.openEvents(token ? `/events?token=${encodeURIComponent(token)}` : '/events', unauthorized)
    : null;

  function runCallback(id: number, data: any): void {
    const cb = callbacks.get(id);
    if (!cb) return;
    if (cb.once) callbacks.delete(id);
    cb.fn(data);
  }

  function deliver(event: string, message: StreamMessage): void {
    let payload: unknown;
    try {
      payload = JSON.parse(message.data);
    } catch (e) {
      console.error('event payload is not JSON:', event, e);
      return;
    }
    for (const [id, handler] of listeners.of(event)) {
      runCallback(handler, { event, id, payload });
    }
  }

  function follow(event: string): void {
    if (stream == null || streamed.has(event)) return;
    streamed.add(event);
    stream.addEventListener(event, (m) => deliver(event, m));
  }

  async function post(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    const res = await env.fetch('/ipc', {
      method: 'POST',
      credentials: 'omit',
      headers: token ? { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` } : { 'Content-Type': 'application/json' },
      body: JSON.stringify({ cmd, args }),
    });
    if (res.status !== 200) {
      unauthorized(res.status);
      throw `ipc call ${cmd} failed: HTTP status ${res.status}`;
    }
    const outcome = res.headers.get('X-Quorvel-Result');
    const text = await res.text();
    let value: unknown;
    try {
      value = text === '' ? null : JSON.parse(text);
    } catch {
      throw `ipc call ${cmd} answered text that is not JSON`;
    }
    if (outcome === 'ok') return value;
    if (outcome === 'err') throw value;
    throw `ipc call ${cmd} answered without a result header`;
  }

  async function invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    if (cmd === 'plugin:event|listen') {
      const eventId = (await post(cmd, args)) as number;
      const event = String(args.event);
      listeners.add(event, eventId, args.handler as number);
      follow(event);
      return eventId;
    }
    if (cmd === 'plugin:event|unlisten') {
      listeners.remove(String(args.event), args.eventId as number);
    }
    return post(cmd, args);
  }

  return {
    invoke,
    transformCallback(fn, once = false) {
      const id = nextCallback++;
      callbacks.set(id, { fn, once });
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    runCallback,
  };
}

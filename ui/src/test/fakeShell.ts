// A scripted stand-in for the shell interface: records every call, answers from handlers,
// and delivers events to the callbacks the page registered, as a host would.
import type { Shell } from '../state/shellInterface';

export type Handler = (args: Record<string, any>) => unknown | Promise<unknown>;

export interface FakeShell extends Shell {
  calls: { cmd: string; args: Record<string, any> }[];
  on(cmd: string, handler: Handler): FakeShell;
  emit(event: string, payload: unknown): void;
  callsOf(cmd: string): Record<string, any>[];
  listening(event: string): number;
}

export function installFakeShell(handlers: Record<string, Handler> = {}): FakeShell {
  const table = new Map<string, Handler>(Object.entries(handlers));
  const callbacks = new Map<number, (data: any) => void>();
  const listeners = new Map<number, { event: string; handler: number }>();
  let nextId = 1;
  const fake: FakeShell = {
    calls: [],
    on(cmd, handler) {
      table.set(cmd, handler);
      return fake;
    },
    async invoke(cmd, args = {}) {
      fake.calls.push({ cmd, args });
      if (cmd === 'plugin:event|listen') {
        const id = nextId++;
        listeners.set(id, { event: args.event as string, handler: args.handler as number });
        return id;
      }
      if (cmd === 'plugin:event|unlisten') {
        listeners.delete(args.eventId as number);
        return null;
      }
      const handler = table.get(cmd);
      if (!handler) throw `unknown command ${cmd}`;
      return handler(args);
    },
    transformCallback(fn) {
      const id = nextId++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    runCallback(id, data) {
      callbacks.get(id)?.(data);
    },
    emit(event, payload) {
      for (const [id, l] of listeners) if (l.event === event) fake.runCallback(l.handler, { event, id, payload });
    },
    callsOf(cmd) {
      return fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
    listening(event) {
      return [...listeners.values()].filter((l) => l.event === event).length;
    },
  };
  window.__QUORVEL__ = fake;
  return fake;
}

/** Lets pending promise callbacks run. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setTimeout(r, 0));
}

// Command calls, event subscriptions and the folder dialog, over the shell interface.
import { ListenerTable } from './listenerTable';
import { shell } from './shell';

export type Unsubscribe = () => Promise<void>;

/** The shell's own event: events on their way to this page were dropped (its payload is {}). */
export const EVENTS_LOST = 'shell://events-lost';
export interface EventRecord<T> {
  event: string;
  id: number;
  payload: T;
}

// The page-side table of listeners.
const listeners = new ListenerTable();

export function callCommand<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return shell().invoke(name, args) as Promise<T>;
}

export async function listenEvent<T>(event: string, handler: (record: EventRecord<T>) => void): Promise<Unsubscribe> {
  const sh = shell();
  const callbackId = sh.transformCallback(handler);
  let eventId: number;
  try {
    eventId = (await sh.invoke('plugin:event|listen', {
      event,
      target: { kind: 'Any' },
      handler: callbackId,
    })) as number;
  } catch (e) {
    sh.unregisterCallback(callbackId);
    throw e;
  }
  listeners.add(event, eventId, callbackId);
  return () => unlistenEvent(event, eventId);
}

export async function unlistenEvent(event: string, eventId: number): Promise<void> {
  const callbackId = listeners.remove(event, eventId);
  if (callbackId !== undefined) shell().unregisterCallback(callbackId);
  await shell().invoke('plugin:event|unlisten', { event, eventId });
}

export function openDialog(options: Record<string, unknown>): Promise<string | null> {
  return shell().invoke('plugin:dialog|open', { options }) as Promise<string | null>;
}

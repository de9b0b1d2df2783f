// Where the page finds the shell: the window's, or one of its own over the loopback host.
import { FetchEventStream } from './eventStream';
import { createHttpShell } from './httpShell';
import type { Shell } from './shellInterface';

export type { Shell } from './shellInterface';

/**
 * The window host injects its shell before the page runs; the loopback host injects nothing,
 * so the page then installs its own implementation over HTTP on the same origin.
 */
export function installShell(win: Window = window): Shell {
  if (win.__QUORVEL__ == null) {
    const fetcher = win.fetch.bind(win);
    win.__QUORVEL__ = createHttpShell({
      fetch: fetcher,
      location: win.location,
      history: win.history,
      storage: sessionStorageOf(win),
      alert: (text) => win.alert(text),
      openEvents: (url, refused) => new FetchEventStream(url, fetcher, undefined, refused),
    });
  }
  return win.__QUORVEL__;
}

// Reading the property itself throws where storage is switched off.
function sessionStorageOf(win: Window): Storage | undefined {
  try {
    return win.sessionStorage;
  } catch {
    return undefined;
  }
}

export function shell(): Shell {
  return installShell(window);
}

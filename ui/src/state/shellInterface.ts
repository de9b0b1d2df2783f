// The page-side interface of the application shell, the same in both hosts: the window host
// injects it as `window.__QUORVEL__`; over the loopback host the page builds it on HTTP
// (httpShell.ts). Its own module, so that the shell's implementations and the place that
// finds one depend on it and not on each other.
export interface Shell {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  transformCallback(fn: (data: any) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  runCallback(id: number, data: any): void;
}

declare global {
  interface Window {
    __QUORVEL__?: Shell;
  }
}

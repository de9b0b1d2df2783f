// One scan at a time: a request made while a scan runs waits for it, and of several waiting
// requests only the newest runs. The page is shown the reply of the last request, so the list,
// the source and the core's kept scan (the scan that finished last) name the same installation.
import type { ScanResult } from '../state/types';

export interface ScanSteps {
  scan: (path: string) => Promise<ScanResult>;
  /** True before the first scan of a run of scans, false after the last. */
  busy: (on: boolean) => void;
  /** The reply that the core now keeps, once no scan is left to run. */
  apply: (result: ScanResult) => void;
  /** The last request failed. */
  failed: (err: unknown) => void;
  /** A request that a newer one replaced failed; nobody waits for its answer any more. */
  superseded: (err: unknown) => void;
}

export class ScanRequests {
  private waiting: string | null = null;
  private run: Promise<void> | null = null;

  constructor(private readonly steps: ScanSteps) {}

  /** Scans `path` now, or after the scan that runs; resolves once no scan is left to run. */
  request(path: string): Promise<void> {
    if (this.run) {
      this.waiting = path;
      return this.run;
    }
    this.run = this.drain(path).finally(() => (this.run = null));
    return this.run;
  }

  private async drain(first: string): Promise<void> {
    this.steps.busy(true);
    // The newest successful reply is what the core keeps, even when a later request failed.
    let kept: ScanResult | null = null;
    let failure: { err: unknown } | null = null;
    let path: string | null = first;
    try {
      while (path !== null) {
        try {
          kept = await this.steps.scan(path);
          failure = null;
        } catch (err) {
          failure = { err };
        }
        path = this.waiting;
        this.waiting = null;
        if (path !== null && failure) {
          this.steps.superseded(failure.err);
          failure = null;
        }
      }
      if (kept) this.steps.apply(kept);
      if (failure) this.steps.failed(failure.err);
    } finally {
      this.steps.busy(false);
    }
  }
}

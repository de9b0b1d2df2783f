import { describe, expect, it } from 'vitest';
import { ScanRequests } from './scanRequests';
import { scan, wheel } from '../test/fixtures';
import type { ScanResult } from '../state/types';
import { settle } from '../test/fakeShell';

// A core whose scans answer when the test says so; every step of the page is logged in order.
function harness() {
  const log: string[] = [];
  const pending = new Map<string, { ok: (r: ScanResult) => void; fail: (e: unknown) => void }>();
  const requests = new ScanRequests({
    scan: (path) => {
      log.push(`scan ${path}`);
      return new Promise((ok, fail) => pending.set(path, { ok, fail }));
    },
    busy: (on) => log.push(on ? 'busy' : 'idle'),
    apply: (r) => log.push(`apply ${r.vl_root}`),
    failed: (e) => log.push(`failed ${e}`),
    superseded: (e) => log.push(`superseded ${e}`),
  });
  const answer = async (path: string) => {
    pending.get(path)!.ok({ ...scan([wheel(path)]), vl_root: path });
    await settle();
  };
  const refuse = async (path: string) => {
    pending.get(path)!.fail(`no ${path}`);
    await settle();
  };
  return { log, requests, answer, refuse };
}

describe('scan requests', () => {
  it('a lone request scans, applies its reply and ends', async () => {
    const h = harness();
    const done = h.requests.request('/a');
    await h.answer('/a');
    await done;
    expect(h.log).toEqual(['busy', 'scan /a', 'apply /a', 'idle']);
  });

  it('requests made during a scan wait; only the newest runs, and only its reply is shown', async () => {
    const h = harness();
    const first = h.requests.request('/a');
    const second = h.requests.request('/b');
    const third = h.requests.request('/c');
    expect(h.log).toEqual(['busy', 'scan /a']);
    await h.answer('/a');
    // The first reply is not shown: the core is about to keep another scan.
    expect(h.log).toEqual(['busy', 'scan /a', 'scan /c']);
    await h.answer('/c');
    await Promise.all([first, second, third]);
    expect(h.log).toEqual(['busy', 'scan /a', 'scan /c', 'apply /c', 'idle']);
  });

  it.each([
    // [what the scans do, the steps after the first scan began]
    ['the last fails: the core keeps the earlier scan, which is shown', ['ok', 'fail'], ['scan /b', 'apply /a', 'failed no /b', 'idle']],
    ['an earlier one fails: it is only logged, the last is shown', ['fail', 'ok'], ['superseded no /a', 'scan /b', 'apply /b', 'idle']],
    ['both fail: nothing is shown, the last is reported', ['fail', 'fail'], ['superseded no /a', 'scan /b', 'failed no /b', 'idle']],
  ])('%s', async (_name, outcomes, after) => {
    const h = harness();
    const done = h.requests.request('/a');
    h.requests.request('/b');
    await (outcomes[0] === 'ok' ? h.answer('/a') : h.refuse('/a'));
    await (outcomes[1] === 'ok' ? h.answer('/b') : h.refuse('/b'));
    await done;
    expect(h.log).toEqual(['busy', 'scan /a', ...after]);
  });

  it('a request after the end starts a new run', async () => {
    const h = harness();
    const a = h.requests.request('/a');
    await h.answer('/a');
    await a;
    const b = h.requests.request('/b');
    await h.answer('/b');
    await b;
    expect(h.log).toEqual(['busy', 'scan /a', 'apply /a', 'idle', 'busy', 'scan /b', 'apply /b', 'idle']);
  });
});

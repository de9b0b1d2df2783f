// What the page's copies of the Bulk wheel are set against: the same fresh copy through the host
// alone, and `rsync -a`'s re-run of Bulk's ROM folder, the files that make nearly all of it.
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { ipc, openEvents, startServe } from '../event_path/installation.mjs';
import { bulkSelection } from './large_installation.mjs';

/** Seconds of `rsync -a`'s re-run of the Bulk ROM folder: the median of 3, after a first fill. */
export function bulkRsyncRerun(base, made) {
  const out = join(base, 'dest-rsync');
  mkdirSync(out, { recursive: true });
  const run = () => execFileSync('rsync', ['-a', made.bulkRoms, out + '/']);
  run();
  const times = [];
  for (let i = 0; i < 3; i++) {
    const t0 = performance.now();
    run();
    times.push((performance.now() - t0) / 1000);
  }
  return times.sort((a, b) => a - b)[1];
}

/** Seconds of the Bulk profile's selection copied to an empty folder through the host alone. */
export async function bulkHostFresh(build, base, made) {
  const core = await startServe(build, base, 'host');
  const stream = await openEvents(core);
  try {
    await ipc(core, 'cmd_scan_source', { source: made.root });
    const dest = join(base, 'dest-host');
    rmSync(dest, { recursive: true, force: true });
    const finished = stream.nextFinished();
    const t0 = performance.now() / 1000;
    await ipc(core, 'cmd_start_copy', { selection: bulkSelection(made, dest), dest });
    return (await finished).at - t0;
  } finally {
    stream.close();
    core.stop();
  }
}

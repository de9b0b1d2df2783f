// What the copy benches share: one copy job through `quorvel --serve`, timed from cmd_start_copy
// to "finished" (the job ends with the destination written back, so that is "until on disk"),
// with its events counted as they come rather than kept, and the machine's load.
import { readFileSync } from 'node:fs';
import { copyEventStream, ipc, selection } from '../event_path/installation.mjs';

export const now = () => performance.now() / 1000;
export const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
export const thousands = (n) => n.toLocaleString('en-US');

/** An event stream on `core` that counts what the copy reports; open it before the first job. */
export async function openJobStream(core) {
  let job = null;
  const stream = copyEventStream(core, (data) => {
    if (!job) return;
    const e = JSON.parse(data);
    if (e.kind === 'started') job.started = e;
    else if (e.kind === 'file') job.files++;
    else if (e.kind === 'error') {
      job.errors++;
      job.firstError ??= `${e.path}: ${e.error}`;
    } else if (e.kind === 'finished') {
      job.finished = e;
      job.done({ ...job, at: now() });
    }
  });
  await stream.opened;
  return {
    /** Copies the source installation `source` (scanned already) fresh into `dest`: the seconds
     * from the call to "finished", the events' counts, the first error and the two events. */
    copy: async (source, dest) => {
      const ended = new Promise((done) => (job = { files: 0, errors: 0, firstError: null, started: null, finished: null, done }));
      const t0 = now();
      await ipc(core, 'cmd_start_copy', { selection: selection(source, dest), dest });
      // A host that ends during the job (killed from outside) would leave the wait for ever.
      const gone = core.exited.then((how) => Promise.reject(new Error(`quorvel --serve ended during the job (${how})`)));
      const end = await Promise.race([ended, gone]);
      job = null;
      return { ...end, seconds: end.at - t0 };
    },
    close: stream.close,
  };
}

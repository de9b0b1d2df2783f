// The copy under a desktop's usual limit of open files: `quorvel --serve` started under `prlimit
// --nofile=LIMIT:LIMIT` (soft and hard limit alike, so that nothing can raise it), a fresh copy of
// one ROM folder of COUNT files of 64 B: the errors that "finished" counts (target 0), the first
// error's text, the files copied against those planned, the job's time. The source trees stay in
// WORK; every copy is removed again.
//   node bench/copy/fd_limit_bench.mjs [BUILD_DIR] [COUNTS=4000,300000] [LIMIT=1024] [WORK]
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { buildInstallation, cached, ipc, measure, repo, startServe } from '../event_path/installation.mjs';
import { load, openJobStream, thousands } from './job.mjs';

const build = resolve(process.argv[2] ?? join(repo, 'build'));
const counts = (process.argv[3] ?? '4000,300000').split(',').map(Number);
const limit = Number(process.argv[4] ?? 1024);
const work = resolve(process.argv[5] ?? join(process.env.TMPDIR ?? tmpdir(), 'quorvel-many-files'));
mkdirSync(work, { recursive: true });

for (const count of counts) {
  const base = cached(work, `many-${count}`, (b) => buildInstallation(b, count, 64));
  const source = join(base, 'Velarro');
  const dest = join(work, 'dest-fd-limit');
  execFileSync('rm', ['-rf', dest]);
  mkdirSync(dest);
  const core = await startServe(build, work, 'fd-limit', ['prlimit', `--nofile=${limit}:${limit}`, '--']);
  const stream = await openJobStream(core);
  let job;
  try {
    await ipc(core, 'cmd_scan_source', { source });
    job = await stream.copy(source, dest);
  } finally {
    stream.close();
    core.stop();
    execFileSync('rm', ['-rf', dest]);
  }
  const f = job.finished;
  console.log(`ulimit -n ${limit} (soft and hard), ${thousands(count)} files of 64 B: ${f.error_count} errors (target 0), ` +
    `copied ${f.copied_files} of ${job.started.total_files} planned, ${job.seconds.toFixed(1)} s (load ${load()})` +
    `${job.firstError ? `; first error: ${job.firstError}` : ''}`);
  measure(`copy under ulimit -n ${limit}, ${thousands(count)} files of 64 B: errors`, f.error_count, 'errors',
    `${f.copied_files} of ${job.started.total_files} copied`, 0);
}

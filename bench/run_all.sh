#!/usr/bin/env bash
# Every speed figure in one go, each against its anchor on the same files in the same run, and a
# table of the medians over the rounds (the ratio is the median of the rounds' ratios): the fresh
# copy (vs cp -r followed by sync -f) and the re-run in the core (vs rsync -a) from copy_bench, the scan on all cores
# and on 2 cores (vs du -sb) from bench_scan, the re-run through the host and in the page in
# Chromium (vs rsync -a) from event_path/rerun_bench.mjs, the window's event path (vs
# Chromium through the host) from event_path/event_path_bench.mjs, and the page at scale in the
# window and in Chromium from page/page_bench.mjs: its copies in the first table, and its times
# from an input to the next frame drawn, each against its limit, in a second table.
# The core at scale (event_path/core_scale_bench.mjs: peak memory of a 300,000-file copy,
# cmd_start_copy with 20,000 wheels) has targets in its own units, shown without a ratio; so has
# the host's peak memory over the 300,000-file re-runs in the page (event_path/
# page_rerun_scale_bench.mjs), whose click-to-"Done" times stand against the job's own time, at
# normal speed and with the page's CPU slowed 4x, and so has the window's web process over five
# 300,000-file re-runs (event_path/window_rerun_memory_bench.mjs). The ROM picker on 300,000 and
# 1,000,000 entries in Chromium (page/rom_picker_scale_bench.mjs: open, filter keystrokes) joins
# the page's times; beyond 300,000 entries they are shown without a limit.
# The copy of 4,000 files under ulimit -n 1024 (bench/copy/fd_limit_bench.mjs) counts its
# errors, target 0.
# The host's memory over 8 scans of 300,000 files and 5 of 1,000,000 in one host, and the
# million-file scan, ROM listing, copy and re-run peaks (event_path/memory_bench.mjs,
# event_path/core_scale_bench.mjs) have targets in MB or x too.
#
#   bench/run_all.sh [BUILD_DIR]        (default: build; needs xvfb-run, rsync, /usr/bin/chromium)
#
# QUORVEL_BENCH_ROUNDS (default 3) is how often the whole set runs; the table shows medians.
# QUORVEL_BENCH_STICK=1 adds the slow stick's rows once (bench/stick/stick_bench.mjs, as root),
# and the stick that fails 0.5 % of its writes (bench/stick/stick_failing.mjs).
# QUORVEL_BENCH_MANY=1 adds, once, many small files (bench/copy/many_files_bench.mjs: 300,000 and
# 1,000,000 files of 64 B against cp -r + sync -f, and against QUORVEL_BENCH_ANCHOR's build when
# named; about 10 GB of disk and half an hour) and the 300,000 under ulimit -n 1024.
# QUORVEL_BENCH_ANCHOR (an earlier build folder) adds the 400-wheel scan against that build, and
# that build's memory figures beside this one's.
# QUORVEL_BENCH_DIR (default $TMPDIR/quorvel-bench-all) keeps the generated copy and scan trees
# for the next run; delete it to free the space. Each bench's own output goes to the log it names.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
rounds=${QUORVEL_BENCH_ROUNDS:-3}
work=${QUORVEL_BENCH_DIR:-${TMPDIR:-/tmp}/quorvel-bench-all}
mkdir -p "$work"
log="$work/run_all.log"
: >"$log"

if [[ -f "$build/CMakeCache.txt" ]]; then
  cmake --build "$build" -j4 --target quorvel copy_bench bench_scan bench_window_page >/dev/null
fi

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds; log: $log"
for ((r = 1; r <= rounds; r++)); do
  echo "round $r of $rounds ..."
  "$build/bench/copy_bench" "$work/copy" 20000 1 small >>"$log"
  "$build/bench/copy_bench" "$work/copy" 20000 1 rerun >>"$log"
  "$build/bench/bench_scan" "$work/scan" >>"$log"
  node "$here/event_path/rerun_bench.mjs" "$build" 20000 3 >>"$log"
  xvfb-run -a node "$here/event_path/event_path_bench.mjs" "$build" 20000 >>"$log"
  xvfb-run -a node "$here/page/page_bench.mjs" "$build" 2000 20000 >>"$log"
  node "$here/event_path/core_scale_bench.mjs" "$build" 300000 20000 "$work/core-scale" >>"$log"
  node "$here/event_path/page_rerun_scale_bench.mjs" "$build" 300000 3 "$work/core-scale" >>"$log"
  node "$here/copy/fd_limit_bench.mjs" "$build" 4000 1024 "$work/many-files" >>"$log"
  xvfb-run -a node "$here/event_path/window_rerun_memory_bench.mjs" --work "$work/core-scale" "$build" >>"$log"
  node "$here/page/rom_picker_scale_bench.mjs" --rounds 1 --work "$work/core-scale" "$build" >>"$log"
  # Memory that goes back over scans in one host, and the million-file peaks (the earlier
  # build's figures beside them when one is named).
  anchor_args=()
  [[ -n "${QUORVEL_BENCH_ANCHOR:-}" ]] && anchor_args=(--anchor "$QUORVEL_BENCH_ANCHOR")
  node "$here/event_path/memory_bench.mjs" "${anchor_args[@]}" "$build" 300000 8 "$work/core-scale" >>"$log"
  node "$here/event_path/memory_bench.mjs" "${anchor_args[@]}" --peaks "$build" 1000000 5 "$work/core-scale" >>"$log"
  node "$here/event_path/core_scale_bench.mjs" "$build" 1000000 0 "$work/core-scale" >>"$log"
  # The 400-wheel scan against an earlier build, when one is named.
  if [[ -n "${QUORVEL_BENCH_ANCHOR:-}" ]]; then
    node "$here/scan_lookup_bench.mjs" "$build" "$QUORVEL_BENCH_ANCHOR" >>"$log"
  fi
done
# The slow stick, once (about ten minutes, as root): its rows of job time against bytes / rate.
if [[ ${QUORVEL_BENCH_STICK:-0} == 1 ]]; then
  echo "the slow stick ..."
  node "$here/stick/stick_bench.mjs" "$build" >>"$log"
  node "$here/stick/stick_failing.mjs" "$build" >>"$log"
fi
# Many small files, once: until on disk against cp -r + sync -f, and under a desktop's open-file limit.
if [[ ${QUORVEL_BENCH_MANY:-0} == 1 ]]; then
  echo "many small files ..."
  node "$here/copy/many_files_bench.mjs" "$build" 300000,1000000 1 "${QUORVEL_BENCH_ANCHOR:-}" "$work/many-files" >>"$log"
  node "$here/copy/fd_limit_bench.mjs" "$build" 300000 1024 "$work/many-files" >>"$log"
fi
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

# The table: for each work, the median of its figures over the rounds, and the median ratio.
node - "$log" <<'JS'
const all = require('node:fs').readFileSync(process.argv[2], 'utf8').split('\n');
const lines = all.filter((l) => l.startsWith('figure\t'));
const works = new Map();
for (const l of lines) {
  const [, work, q, anchor, a, target] = l.split('\t');
  if (!works.has(work)) works.set(work, { anchor, target, q: [], a: [], ratio: [] });
  const w = works.get(work);
  w.q.push(+q);
  w.a.push(+a);
  w.ratio.push(+q / +a);
}
const median = (xs) => [...xs].sort((x, y) => x - y)[Math.floor(xs.length / 2)];
const rows = [['work', 'Quorvel', 'anchor', 'ratio', 'target', 'runs']];
for (const [work, w] of works) {
  const ratio = median(w.ratio);
  const met = w.target === '-' ? '' : ratio <= +w.target ? '  met' : '  MISSED';
  rows.push([work, `${median(w.q).toFixed(3)} s`, `${w.anchor} ${median(w.a).toFixed(3)} s`, `${ratio.toFixed(2)} x`,
    w.target === '-' ? '-' : `<= ${w.target} x${met}`, w.ratio.map((x) => x.toFixed(2)).join(' ')]);
}
// Figures with a target in their own unit (MB, s): "measure", work, value, unit, anchor text, target.
const measures = new Map();
for (const l of all.filter((x) => x.startsWith('measure\t'))) {
  const [, work, v, unit, anchor, target] = l.split('\t');
  if (!measures.has(work)) measures.set(work, { unit, anchor, target, v: [] });
  measures.get(work).v.push(+v);
}
for (const [work, m] of measures) {
  const v = median(m.v);
  rows.push([work, `${v.toFixed(3)} ${m.unit}`, m.anchor, '-', `<= ${m.target} ${m.unit}${v <= +m.target ? '  met' : '  MISSED'}`,
    m.v.map((x) => x.toFixed(3)).join(' ')]);
}
const width = rows[0].map((_, i) => Math.max(...rows.map((r) => r[i].length)));
for (const r of rows) console.log(r.map((c, i) => c.padEnd(width[i])).join(' | '));
JS

# The page's times: for each, the median over the rounds against its limit in milliseconds.
node - "$log" <<'JS'
const lines = require('node:fs').readFileSync(process.argv[2], 'utf8').split('\n').filter((l) => l.startsWith('limit\t'));
const works = new Map();
for (const l of lines) {
  const [, work, ms, target] = l.split('\t');
  if (!works.has(work)) works.set(work, { target: +target, ms: [] });
  works.get(work).ms.push(+ms);
}
const median = (xs) => [...xs].sort((x, y) => x - y)[Math.floor(xs.length / 2)];
const rows = [['the page: from an input to the next frame drawn', 'median', 'target', 'runs']];
for (const [work, w] of works) {
  const m = median(w.ms);
  // A figure shown without a limit has the target "-".
  const target = Number.isNaN(w.target) ? '-' : `<= ${w.target} ms${m <= w.target ? '  met' : '  MISSED'}`;
  rows.push([work, `${m.toFixed(0)} ms`, target, w.ms.map((x) => x.toFixed(0)).join(' ')]);
}
const width = rows[0].map((_, i) => Math.max(...rows.map((r) => r[i].length)));
console.log('');
for (const r of rows) console.log(r.map((c, i) => c.padEnd(width[i])).join(' | '));
JS

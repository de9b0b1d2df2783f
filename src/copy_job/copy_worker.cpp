// The worker loop: one copy at a time, its outcome reported or handed on.
#include "copy_job/copy_worker.h"

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "fs/held_folder.h"
#include "fs/write_back.h"
#include "model/overloaded.h"

namespace quorvel {
namespace {

// A skip is reported only once the destination folder is seen still in place after it, checked
// once for this many: a rerun whose drive is unmounted or swapped under it would otherwise
// report every file as present, having looked through the handle of a drive that is gone.
constexpr std::size_t max_unsettled = 256;

// What a worker keeps between files: the folders it keeps open and the destination handle they
// were opened under (kept alive here, so that a new handle is never mistaken for it); the
// write-back of its data; and the skips it decided through the destination handle but has not
// reported yet, with the handle of the first of them.
struct WorkerState {
  explicit WorkerState(FlushGate& gate) : write_back(write_back_bound, &gate) {}
  std::shared_ptr<const HeldFolder> held;
  CopyMemos folders;
  WriteBack write_back;
  std::vector<std::size_t> unsettled;  // positions in the job's copies
  std::shared_ptr<const HeldFolder> unsettled_held;
};

// After a failure that may mean the drive went away: the wait, then the same file again, unless
// it had its waits.
void after_failure(JobContext& job, JobLanding& landing, WorkerState& w, CopyTask task, const CopyFailed& failed) {
  const std::filesystem::path dst = job.copy(task.index).dst();
  // A failed write-back may have hit any file written since the last landing.
  if (failed.write_back) landing.doubt(failed.error);
  if (task.waits < job.policy.max_waits_per_file) {
    if (drive_gone(job, failed.error)) {
      // The source is read anew too: its drive may be the one that went, with its mount kept.
      if (!wait_for_drives(job, dst, failed.error, w.held.get(), false, job.copy(task.index).src())) return;
      w.folders.forget();  // nothing opened before a wait is trusted after it
      landing.retry({.index = task.index, .waits = task.waits + 1, .anew = task.anew});
      return;
    }
    if (failed.write_back) return landing.retry({.index = task.index, .waits = task.waits + 1, .anew = true});
  }
  record_failure(job, dst, failed.error.display());
}

// A copy put in place at once, by its own flushes: it counts only if no flush of the drive failed
// since it was begun, since that failure may have been its own; else it is made anew.
void put_in_place(JobContext& job, JobLanding& landing, CopyTask task, std::uint64_t epoch,
                  const std::filesystem::path& dst, std::uint64_t bytes) {
  if (landing.epoch() == epoch) return count_copied(job, dst, bytes);
  if (task.waits >= job.policy.max_waits_per_file) return record_failure(job, dst, landing.last_doubt().display());
  landing.retry({.index = task.index, .waits = task.waits + 1, .anew = true});
}

// One attempt at one file. A skip through the destination handle waits in `w` to be settled; a
// copy made through it goes to the landing.
void copy_item(JobContext& job, JobLanding& landing, unsigned worker, CopyTask task, WorkerState& w) {
  const PlanItem::Copy& item = job.copy(task.index);
  const std::size_t name = job.write_list.size() + task.index;  // in the planned names' numbering
  const std::filesystem::path dst = item.dst();
  if (auto first = job.names.twin_of(name)) return record_failure(job, dst, letter_case_twin_text(job.dst_text(*first)));
  const std::filesystem::path src = item.src();
  DestinationClaims::Guard claim(job.claims, worker, dst.native());
  const DestinationHandle::Use at = job.destination.current();
  if (w.held != at.held) {
    w.folders.forget();
    w.held = at.held;
  }
  CopyContext ctx{.held = at.held.get(), .memos = &w.folders, .temp_form = job.names.temp_form(name),
                  .skip_same_size = !task.anew, .gate = &job.gate};
  ctx.data.cancel = &job.cancel;
  // A destination planned twice is put in place at once, under its claim: two workers never
  // hold its one temporary.
  if (at.held && !job.names.repeated(name)) {
    ctx.fresh = &job.fresh;
    ctx.data.piece = write_back_piece;
    ctx.data.write_back = &w.write_back;
    ctx.hold = true;
  }
  const std::uint64_t epoch = landing.epoch();
  CopyOutcome outcome = at.error ? CopyOutcome(CopyFailed{*at.error}) : job.files.copy_file(src, dst, ctx);
  std::visit(overloaded{
                 [&](const CopySkipped&) {
                   if (!at.held) return count_skipped(job, dst.native());
                   if (w.unsettled.empty()) w.unsettled_held = at.held;
                   w.unsettled.push_back(task.index);
                 },
                 [&](const CopyCopied& c) { put_in_place(job, landing, task, epoch, dst, c.bytes); },
                 [&](const CopyReplaced& c) { put_in_place(job, landing, task, epoch, dst, c.bytes); },
                 [&](CopyHeld& h) { landing.hand(std::move(h.file), at.held, task, epoch); },
                 [&](const CopyFailed& f) {
                   if (f.error.code.value() == ECANCELED && job.cancel.load()) return;  // dropped with the job
                   after_failure(job, landing, w, task, f);
                 },
             },
             outcome);
}

// Reports the unsettled skips when the handle they were decided through is still the job's and
// still leads to its folder. Otherwise the drive went away after them: once it answers again
// they are decided anew, on what it holds now.
void settle_skips(JobContext& job, JobLanding& landing, WorkerState& w) {
  if (w.unsettled.empty()) return;
  std::vector<std::size_t> batch;
  batch.swap(w.unsettled);
  const std::shared_ptr<const HeldFolder> held = std::move(w.unsettled_held);
  w.unsettled_held.reset();
  if (held == job.destination.current().held && destination_in_place(*held)) {
    for (std::size_t i : batch) count_skipped(job, job.copy(i).dst_text());
    return;
  }
  if (!wait_for_drives(job, job.copy(batch.front()).dst(), detached_error(), held.get())) return;
  w.folders.forget();
  for (std::size_t i : batch) landing.retry({.index = i});
}

// The next file: one to copy again first, else the next of the job's.
std::optional<CopyTask> next_task(JobContext& job, JobLanding& landing) {
  if (auto again = landing.take_retry()) return again;
  if (auto item = job.cursor.take()) return CopyTask{.index = static_cast<std::size_t>(item - job.copy_list.data())};
  return std::nullopt;
}

void copy_one_task(JobContext& job, JobLanding& landing, unsigned worker, CopyTask task, WorkerState& w) {
  try {
    copy_item(job, landing, worker, task, w);
  } catch (const std::exception& e) {
    record_failure(job, job.copy(task.index).dst(), unexpected_failure_text(e.what()));
  } catch (...) {
    record_failure(job, job.copy(task.index).dst(), unexpected_failure_text("unknown fault"));
  }
}

}  // namespace

void copy_worker(JobContext& job, JobLanding& landing, unsigned worker) {
  struct Ended {
    JobLanding& landing;
    ~Ended() { landing.worker_ended(); }
  } ended{landing};
  WorkerState w(job.gate);
  try {
    for (;;) {
      std::optional<CopyTask> task = next_task(job, landing);
      if (!task) {
        // The last skips, which may send files back to be copied again; then the landing, which
        // may too.
        settle_skips(job, landing, w);
        if (job.cancel.load()) break;
        if (!landing.wait_for_more()) break;
        continue;
      }
      if (job.cancel.load()) break;  // the item taken is dropped, without an event
      copy_one_task(job, landing, worker, *task, w);
      if (w.unsettled.size() >= max_unsettled) settle_skips(job, landing, w);
    }
    // Also after a cancel: the skips it decided before still count.
    settle_skips(job, landing, w);
  } catch (...) {
    // Nothing but the loop's own steps is left here to fail; the other workers go on.
  }
}

}  // namespace quorvel

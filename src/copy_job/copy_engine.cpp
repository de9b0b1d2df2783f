// run_copy and its workers.
#include "copy_job/copy_engine.h"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <optional>
#include <thread>

#include "copy_job/copy_log.h"
#include "copy_job/destination_claims.h"
#include "copy_job/destination_handle.h"
#include "copy_job/planned_names.h"
#include "copy_job/work_cursor.h"
#include "fs/landing_batch.h"
#include "fs/write_back.h"
#include "platform/os_error.h"
#include "platform/text.h"
#include "model/overloaded.h"

namespace quorvel {
namespace {

struct Shared {
  Shared(std::span<const PlanItem::Copy* const> copies, unsigned workers, std::atomic<bool>& c, ProgressSink& k,
         const DeviceWaitPolicy& p, const JobFiles& f, std::optional<std::filesystem::path> destination)
      : copy_list(copies), copies(copies), cancel(c), sink(k), policy(p), files(f), claims(workers),
        destination(std::move(destination)) {}

  std::span<const PlanItem::Copy* const> copy_list;
  WorkCursor<const PlanItem::Copy*> copies;
  std::atomic<bool>& cancel;
  ProgressSink& sink;
  const DeviceWaitPolicy& policy;
  const JobFiles& files;
  DeviceWatch watch;
  DestinationClaims claims;
  DestinationHandle destination;
  std::atomic<std::uint64_t> copied_files{0};
  std::atomic<std::uint64_t> copied_bytes{0};
  std::atomic<std::uint64_t> skipped_files{0};
  std::mutex errors_lock;
  std::vector<CopyError> errors;
  // Indexed by the generated files, then the copies, in plan order: the order they are handled.
  std::span<const PlanItem::Write* const> write_list;
  std::size_t writes = 0;
  PlannedNames names;
  bool destination_was_writable = false;  // see DeviceRoot::was_writable

  std::string dst_at(std::size_t i) const {
    return i < writes ? write_list[i]->dst.native() : copy_list[i - writes]->dst_text();
  }
};

void count_copied(Shared& s, const std::filesystem::path& dst, std::uint64_t bytes) {
  s.copied_files.fetch_add(1);
  const std::uint64_t done = s.copied_bytes.fetch_add(bytes) + bytes;
  s.sink.send(progress::File{.path = display_text(dst), .bytes_done = done, .bytes_total = 0});
}

void record_failure(Shared& s, const std::filesystem::path& dst, const std::string& message) {
  std::lock_guard lock(s.errors_lock);
  s.errors.push_back({dst, message});
  s.sink.send(progress::Error{.path = display_text(dst), .error = message});
}

void abort_for_device(Shared& s, const std::filesystem::path& dst, const FsError& failure) {
  std::string text = device_offline_text(failure, s.policy);
  {
    std::lock_guard lock(s.errors_lock);
    s.errors.push_back({dst, text});
  }
  s.sink.send(progress::Error{.path = display_text(dst), .error = std::move(text)});
  s.cancel.store(true);
}

// A file to copy: its position in the job's copies, and the waits it has had.
struct Todo {
  std::size_t index;
  std::uint32_t waits = 0;
};

// What a worker keeps between files: the folders it keeps open and the destination handle they
// were opened under (kept alive here, so that a new handle is never mistaken for it); the skips
// it decided through the destination handle but has not reported yet, with the handle of the
// first of them; the copies complete in their temporaries that wait to land, with their waits;
// and the files to copy (again) before taking new ones.
struct WorkerMemos {
  std::shared_ptr<const HeldFolder> held;
  CopyMemos folders;
  std::vector<std::size_t> unsettled;  // positions in the job's copies
  std::shared_ptr<const HeldFolder> unsettled_held;
  LandingBatch landing;
  std::shared_ptr<const HeldFolder> landing_held;  // the handle the held copies were made under
  std::vector<std::uint32_t> landing_waits;        // of the held copies, in the order held
  std::deque<Todo> again;
};

// A skip is reported only once the destination folder is seen still in place after it, checked
// once for this many: a rerun whose drive is unmounted or swapped under it would otherwise
// report every file as present, having looked through the handle of a drive that is gone.
constexpr std::size_t max_unsettled = 256;

void report_skipped(Shared& s, const std::string& dst) {
  s.skipped_files.fetch_add(1);
  s.sink.send(progress::Skipped{.path = lossy_utf8(dst)});
}

bool drive_gone(Shared& s, const FsError& failure) {
  return may_mean_drive_gone(failure.code, s.destination_was_writable) || !device_roots_present(s.watch, s.files);
}

// The copies waiting to land go back to be copied anew, before the files that follow.
void requeue_held(WorkerMemos& memos) {
  const std::vector<std::size_t> tags = memos.landing.abandon();
  for (std::size_t i = tags.size(); i-- > 0;) memos.again.push_front({tags[i], memos.landing_waits[i]});
  memos.landing_waits.clear();
  memos.landing_held.reset();
}

// A drive that stopped answering under `todos` (the file that failed, or a batch that did not
// land): the worker's held copies are dropped, and once the drive is back every one of them is
// copied anew; a file past its waits fails as an ordinary error. False when the drive did not
// come back (the job is then aborted).
bool wait_then_again(Shared& s, WorkerMemos& memos, std::vector<Todo> todos, const FsError& failure) {
  requeue_held(memos);
  const std::filesystem::path first = s.copy_list[todos.front().index]->dst();
  if (!wait_for_device(s.watch, first, s.policy, s.cancel, s.sink, s.files)) {
    abort_for_device(s, first, failure);
    return false;
  }
  memos.folders.forget();  // nothing opened before a wait is trusted after it
  s.destination.renew(memos.held.get());
  for (auto it = todos.rbegin(); it != todos.rend(); ++it) {
    if (it->waits >= s.policy.max_waits_per_file) {
      record_failure(s, s.copy_list[it->index]->dst(), failure.display());
      continue;
    }
    memos.again.push_front({it->index, it->waits + 1});
  }
  return true;
}

// The held copies put in place: each one's "file" event once its name is on the drive.
void land_held(Shared& s, WorkerMemos& memos) {
  if (memos.landing.empty()) return;
  const std::shared_ptr<const HeldFolder> held = std::move(memos.landing_held);
  memos.landing_held.reset();
  const std::vector<std::uint32_t> waits = std::move(memos.landing_waits);
  memos.landing_waits.clear();
  std::vector<Todo> lost;
  std::optional<FsError> lost_error;
  const std::vector<LandingBatch::Landed> landed = memos.landing.land(held.get());
  for (std::size_t i = 0; i < landed.size(); ++i) {
    const LandingBatch::Landed& l = landed[i];
    const PlanItem::Copy& item = *s.copy_list[l.tag];
    if (l.error == 0) {
      count_copied(s, item.dst(), l.bytes);
      continue;
    }
    const FsError failure = fs_error_from_errno(l.error);
    if (!drive_gone(s, failure)) {
      record_failure(s, item.dst(), failure.display());
      continue;
    }
    lost.push_back({l.tag, waits[i]});
    if (!lost_error) lost_error = failure;
  }
  if (!lost.empty()) wait_then_again(s, memos, std::move(lost), *lost_error);
}

// One attempt at one file. A failure that may mean the drive went away waits for it (see
// wait_then_again); any failure while a device root is absent counts as such, whatever its code.
// A skip through the destination handle waits in `memos` to be settled, and a copy made through
// it waits in the worker's batch to land.
void copy_item(Shared& s, unsigned worker, Todo todo, WorkerMemos& memos) {
  const std::size_t index = todo.index;
  const PlanItem::Copy& item = *s.copy_list[index];
  const std::filesystem::path dst = item.dst();
  if (auto first = s.names.twin_of(s.writes + index))
    return record_failure(s, dst, letter_case_twin_text(s.dst_at(*first)));
  const unsigned temp_form = s.names.temp_form(s.writes + index);
  const std::filesystem::path src = item.src();
  DestinationClaims::Guard claim(s.claims, worker, dst.native());
  const DestinationHandle::Use at = s.destination.current();
  if (memos.held != at.held) {
    land_held(s, memos);  // made under the earlier handle: landed (or found lost) first
    memos.landing.unwatch();
    memos.folders.forget();
    memos.held = at.held;
  }
  CopyContext ctx{.held = at.held.get(), .memos = &memos.folders, .temp_form = temp_form};
  ctx.data.cancel = &s.cancel;
  // A destination planned twice is put in place at once, under its claim: two workers never
  // hold its one temporary.
  if (at.held && !s.names.repeated(s.writes + index)) {
    ctx.data.piece = write_back_piece;
    ctx.landing = &memos.landing;
    ctx.tag = index;
    memos.landing.watch(at.held->fd());
  }
  CopyOutcome outcome = at.error ? CopyOutcome(CopyFailed{*at.error}) : s.files.copy_file(src, dst, ctx);
  const FsError* failure = nullptr;
  std::visit(overloaded{
                 [&](const CopySkipped&) {
                   if (!at.held) return report_skipped(s, dst.native());
                   if (memos.unsettled.empty()) memos.unsettled_held = at.held;
                   memos.unsettled.push_back(index);
                 },
                 [&](const CopyCopied& c) { count_copied(s, dst, c.bytes); },
                 [&](const CopyReplaced& c) { count_copied(s, dst, c.bytes); },
                 [&](const CopyHeld&) {
                   memos.landing_waits.push_back(todo.waits);
                   memos.landing_held = at.held;
                 },
                 [&](const CopyFailed& f) { failure = &f.error; },
             },
             outcome);
  if (!failure) return;
  if (failure->code.value() == ECANCELED && s.cancel.load()) return;  // dropped with the job
  if (drive_gone(s, *failure) && todo.waits < s.policy.max_waits_per_file) {
    wait_then_again(s, memos, {todo}, *failure);
    return;
  }
  record_failure(s, dst, failure->display());
}

// Reports the unsettled skips when the handle they were decided through is still the job's and
// still leads to its folder. Otherwise the drive went away after them: once it answers again
// they are decided anew, on what it holds now.
void settle_skips(Shared& s, WorkerMemos& memos) {
  if (memos.unsettled.empty()) return;
  std::vector<std::size_t> batch;
  batch.swap(memos.unsettled);
  const std::shared_ptr<const HeldFolder> held = std::move(memos.unsettled_held);
  memos.unsettled_held.reset();
  if (held == s.destination.current().held && destination_in_place(*held)) {
    for (std::size_t i : batch) report_skipped(s, s.copy_list[i]->dst_text());
    return;
  }
  requeue_held(memos);
  const std::filesystem::path first = s.copy_list[batch.front()]->dst();
  if (!wait_for_device(s.watch, first, s.policy, s.cancel, s.sink, s.files))
    return abort_for_device(s, first, detached_error());
  memos.folders.forget();
  s.destination.renew(held.get());
  for (auto it = batch.rbegin(); it != batch.rend(); ++it) memos.again.push_front({*it, 0});
}

// The next file: one to copy again first, else the next of the job's.
std::optional<Todo> next_todo(Shared& s, WorkerMemos& memos) {
  if (!memos.again.empty()) {
    Todo t = memos.again.front();
    memos.again.pop_front();
    return t;
  }
  if (auto item = s.copies.take()) return Todo{static_cast<std::size_t>(item - s.copy_list.data())};
  return std::nullopt;
}

void copy_worker(Shared& s, unsigned worker) {
  WorkerMemos memos;
  try {
    for (;;) {
      std::optional<Todo> todo = next_todo(s, memos);
      if (!todo) {
        // The last batch and skips, which may send files back to be copied again.
        land_held(s, memos);
        settle_skips(s, memos);
        if (memos.again.empty() || s.cancel.load()) break;
        continue;
      }
      if (s.cancel.load()) break;  // the item taken is dropped, without an event
      copy_item(s, worker, *todo, memos);
      if (memos.landing.full()) land_held(s, memos);
      if (memos.unsettled.size() >= max_unsettled) settle_skips(s, memos);
    }
  } catch (...) {
    // A worker that dies is passed over; the others go on.
  }
  // Also after a fault or a cancel: the skips it decided before still count, and the copies it
  // holds land unless the job was cancelled.
  try {
    land_held(s, memos);
    settle_skips(s, memos);
  } catch (...) {
  }
}

void write_generated(Shared& s, std::size_t index, std::vector<CopyError>& pass_errors) {
  const PlanItem::Write& item = *s.write_list[index];
  // A generated file that is not written: recorded with the pass's errors, and sent.
  auto fail = [&](std::string message) {
    pass_errors.push_back({item.dst, std::move(message)});
    s.sink.send(progress::Error{.path = display_text(item.dst), .error = pass_errors.back().message});
  };
  if (auto first = s.names.twin_of(index)) return fail(letter_case_twin_text(s.dst_at(*first)));
  const DestinationHandle::Use at = s.destination.current();
  if (at.error) return fail(at.error->display());
  if (item.dst.has_parent_path())
    if (auto made = s.files.make_dir(item.dst.parent_path(), at.held.get()); !made) return fail(made.error().display());
  if (auto written = s.files.write_text(item.dst, item.contents, at.held.get()); !written)
    return fail(os_error_text(written.error().code));
  count_copied(s, item.dst, item.contents.size());
}

// The folder the copy log goes in: the destination's (see log_folder) when it lies there, as
// always for a real job; opened on its own otherwise.
std::shared_ptr<const HeldFolder> log_folder_of(Shared& s, const std::filesystem::path& log_path) {
  std::shared_ptr<const HeldFolder> held = s.destination.current().held;
  if (!held) held = s.destination.first_shared();
  if (held && held->below(log_path) == std::string_view(log_path.filename().native()))
    return log_folder(held, s.watch.roots.back());
  auto opened = HeldFolder::open(log_path.parent_path(), false);
  return opened ? *opened : nullptr;
}

// The run log, written out piece by piece rather than made whole first.
TextPieces log_text(const ProgressSink& sink) {
  return [&sink](const std::function<void(std::string_view)>& put) { sink.log_pieces(put); };
}

// The end of the job: the copy log, then one write-back of the destination's drive, so that
// "finished", sent once this returns, means the data is on the drive. Every copy is on it
// already; what is left is the log and the last names. A write-back that fails because the drive
// went away waits for it like a copy does, then the log is written again on the drive that came
// back; any other failure is one more error, in the log too.
void end_job(Shared& s, const CopyLog& log, CopySummary& summary) {
  summary.log_path = log.path;
  std::optional<std::string> log_name;
  for (std::uint32_t waits = 0;; ++waits) {
    std::shared_ptr<const HeldFolder> logs;
    if (!log.path.empty()) logs = log_folder_of(s, log.path);
    if (logs && !log_name) {
      // A log that cannot be written is lost quietly; "finished" still names it.
      if (auto name = write_new_log(*logs, log.path.filename().native(), log_text(s.sink))) {
        log_name = *name;
        summary.log_path = log.path.parent_path() / *name;
      }
    } else if (logs) {
      (void)rewrite_log(*logs, *log_name, log_text(s.sink));
    }
    const std::shared_ptr<const HeldFolder> held = s.destination.current().held;
    if (!held) return;
    auto flushed = s.files.flush(*held);
    if (flushed) return;
    std::string text = flush_failed_text(flushed.error());
    if (may_mean_drive_gone(flushed.error().code, s.destination_was_writable)) {
      if (waits < s.policy.max_waits_per_file && wait_for_device(s.watch, held->path(), s.policy, s.cancel, s.sink, s.files)) {
        s.destination.renew(held.get());
        continue;
      }
      text = device_offline_text(flushed.error(), s.policy);
      summary.cancelled = true;
    }
    summary.errors.push_back({held->path(), text});
    s.sink.send(progress::Error{.path = display_text(held->path()), .error = std::move(text)});
    if (logs && log_name) (void)rewrite_log(*logs, *log_name, log_text(s.sink));
    return;
  }
}

}  // namespace

unsigned parallelism_or(unsigned fallback) {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? fallback : n;
}

std::string device_offline_text(const FsError& failure, const DeviceWaitPolicy& policy) {
  return fmt::format(
      "device offline: {} (waited {}s without it returning; run aborted — re-run the copy to resume, "
      "already-copied files are skipped)",
      failure.display(), std::chrono::duration_cast<std::chrono::seconds>(policy.timeout).count());
}

std::string workers_refused_text(const std::error_code& failure) {
  return "no copy worker could be started, so nothing was copied: " + os_error_text(failure);
}

std::string flush_failed_text(const FsError& failure) {
  return "the drive did not take everything written to it, so files may be missing or damaged: " + failure.display();
}

CopySummary run_copy(const Plan& plan, bool /*copy_empty_folders: plans hold no folder items*/, const DeviceRoots& roots,
                     CancelFlag cancel, ProgressSink& sink, const DeviceWaitPolicy& policy, const JobFiles& files,
                     const CopyLog& log) {
  const auto start = std::chrono::steady_clock::now();

  std::vector<const PlanItem::Write*> writes;
  std::vector<const PlanItem::Copy*> copies;
  std::uint64_t total_bytes = 0;
  for (const auto& item : plan) {
    if (auto* c = std::get_if<PlanItem::Copy>(&item.value)) {
      copies.push_back(c);
      total_bytes += c->size;
    } else {
      writes.push_back(&std::get<PlanItem::Write>(item.value));
    }
  }
  sink.send(progress::Started{.total_files = copies.size(), .total_bytes = total_bytes});
  for (const auto& line : log.notes) sink.note(line);

  const unsigned workers = std::min(parallelism_or(max_copy_workers), max_copy_workers);
  // What lies below the destination is made through its handle.
  std::optional<std::filesystem::path> destination;
  if (!roots.destination.empty()) destination = roots.destination;
  Shared s(copies, workers, *cancel, sink, policy, files, std::move(destination));
  if (!roots.source.empty()) s.watch.roots.push_back(source_root(roots.source));
  if (destination) {
    s.watch.roots.push_back(destination_root(*destination, s.destination.first()));
    s.destination_was_writable = s.watch.roots.back().was_writable;
  }
  s.write_list = writes;
  s.writes = writes.size();
  // A destination where no probe can be made (read-only, full) is taken to ignore case: a twin
  // then fails along with the rest instead of risking the other's file.
  bool ignores_case = false;
  if (const auto at = s.destination.current(); at.held) ignores_case = files.ignores_letter_case(*at.held).value_or(true);
  s.names = PlannedNames(writes.size() + copies.size(), [&s](std::size_t i) { return s.dst_at(i); }, ignores_case);

  std::vector<CopyError> pass_errors;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (cancel->load()) break;
    write_generated(s, i, pass_errors);
  }

  {
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    if (cancel->load()) s.copies.stop();  // nothing is handed out after a cancel
    std::error_code refused;
    for (unsigned i = 0; i < workers && !refused; ++i) {
      auto started = files.start_worker([&s, i] { copy_worker(s, i); });
      if (started) threads.push_back(std::move(*started));
      else refused = started.error();
    }
    // Fewer workers copy the same files; with none, the job ends with the reason as its error.
    if (threads.empty() && refused) {
      s.copies.stop();
      const std::filesystem::path at = roots.destination;
      pass_errors.push_back({at, workers_refused_text(refused)});
      s.sink.send(progress::Error{.path = display_text(at), .error = pass_errors.back().message});
    }
  }  // joined here, in start order

  CopySummary summary;
  summary.errors = std::move(pass_errors);
  summary.errors.insert(summary.errors.end(), s.errors.begin(), s.errors.end());
  summary.copied_files = s.copied_files.load();
  summary.copied_bytes = s.copied_bytes.load();
  summary.skipped_files = s.skipped_files.load();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  summary.duration_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  summary.cancelled = cancel->load();
  end_job(s, log, summary);
  return summary;
}

}  // namespace quorvel

// The landing loop on the job's thread, the hand-over from the workers, and the rule that a failed
// flush fails everything written since the last one that succeeded.
#include "copy_job/job_landing.h"

#include <sys/stat.h>

#include <algorithm>

#include "fs/held_folder.h"

namespace quorvel {
namespace {

// How often a waiting worker looks at the cancel flag, which is raised without a word to it.
constexpr std::chrono::milliseconds cancel_look{50};

}  // namespace

bool landing_due(const PendingLoad& load, std::uint64_t due_bytes, const LandingLimits& limits) {
  if (load.files == 0) return false;
  return load.workers_idle || load.age >= limits.every || load.bytes >= due_bytes || load.folders >= limits.folders;
}

bool landing_full(const PendingLoad& load, std::uint64_t due_bytes, const LandingLimits& limits) {
  return load.bytes >= 2 * due_bytes || load.folders >= 2 * limits.folders;
}

std::uint64_t due_bytes_for(std::uint64_t bytes, std::chrono::steady_clock::duration took,
                            const LandingLimits& limits) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(took).count();
  const auto want_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(limits.flush_time).count();
  if (ns <= 0) return limits.most_bytes;
  const long double want = static_cast<long double>(bytes) * static_cast<long double>(want_ns) / static_cast<long double>(ns);
  if (want >= static_cast<long double>(limits.most_bytes)) return limits.most_bytes;
  return std::max(limits.least_bytes, static_cast<std::uint64_t>(want));
}

std::uint64_t in_flight_bound_for(std::uint64_t bytes, std::chrono::steady_clock::duration took,
                                  const LandingLimits& limits) {
  const LandingLimits per_writer{.least_bytes = limits.least_in_flight,
                                 .most_bytes = limits.most_in_flight,
                                 .flush_time = limits.in_flight_time};
  return due_bytes_for(bytes, took, per_writer);
}

JobLanding::JobLanding(JobContext& job, unsigned workers, LandingLimits limits)
    : job_(job), limits_(limits), live_workers_(workers), due_bytes_(std::min(limits.most_bytes, 4 * limits.least_bytes)) {
  if (auto held = job.destination.current().held) watch(held);
  // Until the drive's pace is known, as little on its way as on a slow stick.
  job_.gate.set_in_flight_bound(limits_.least_in_flight);
}

std::uint64_t JobLanding::epoch() const { return job_.gate.failures(); }

PendingLoad JobLanding::load_locked() const {
  return PendingLoad{.files = pending_.size(),
                     .bytes = pending_bytes_,
                     .folders = pending_folders_.size(),
                     .age = pending_.empty() ? std::chrono::steady_clock::duration{}
                                             : std::chrono::steady_clock::now() - first_pending_,
                     .workers_idle = idle_workers_ > 0};
}

void JobLanding::hand(PendingFile file, std::shared_ptr<const HeldFolder> held, CopyTask task, std::uint64_t epoch) {
  std::unique_lock lock(lock_);
  while (landing_full(load_locked(), due_bytes_, limits_) && !job_.cancel.load()) moved_.wait_for(lock, cancel_look);
  // The pending files of one folder share one handle of it: the worker's own, most of the time,
  // which is known already; another is looked at to find it.
  if (!pending_folder_handles_.contains(file.folder.get())) {
    lock.unlock();
    struct stat st {};
    const bool known = ::fstat(file.folder->get(), &st) == 0;
    lock.lock();
    if (known) {
      auto [it, fresh] = pending_folders_.try_emplace({st.st_dev, st.st_ino}, file.folder);
      if (!fresh) file.folder = it->second;
      else pending_folder_handles_.insert(file.folder.get());
    }
  }
  if (pending_.empty()) first_pending_ = std::chrono::steady_clock::now();
  if (!file.written_back) pending_bytes_ += file.bytes;
  pending_.push_back({std::move(file), std::move(held), task, epoch});
  if (landing_due(load_locked(), due_bytes_, limits_)) due_.notify_one();
}

void JobLanding::doubt(const FsError& failure) {
  job_.gate.count();
  std::lock_guard lock(lock_);
  doubt_ = failure;
}

FsError JobLanding::last_doubt() const {
  std::lock_guard lock(lock_);
  return doubt_.value_or(detached_error());
}

void JobLanding::retry(CopyTask task) {
  {
    std::lock_guard lock(lock_);
    retries_.push_back(task);
  }
  moved_.notify_all();
}

std::optional<CopyTask> JobLanding::take_retry() {
  std::lock_guard lock(lock_);
  if (retries_.empty()) return std::nullopt;
  CopyTask task = retries_.front();
  retries_.pop_front();
  return task;
}

bool JobLanding::wait_for_more() {
  std::unique_lock lock(lock_);
  ++idle_workers_;
  due_.notify_one();  // what pends lands now: no more is coming from this worker
  while (retries_.empty() && (landing_ || !pending_.empty()) && !job_.cancel.load()) moved_.wait_for(lock, cancel_look);
  --idle_workers_;
  return !retries_.empty() && !job_.cancel.load();
}

void JobLanding::worker_ended() {
  std::lock_guard lock(lock_);
  --live_workers_;
  due_.notify_one();
}

void JobLanding::run() {
  std::unique_lock lock(lock_);
  for (;;) {
    if (pending_.empty()) {
      if (live_workers_ == 0) return;
      due_.wait(lock, [&] { return !pending_.empty() || live_workers_ == 0; });
      continue;
    }
    if (live_workers_ > 0 && !landing_due(load_locked(), due_bytes_, limits_)) {
      due_.wait_until(lock, first_pending_ + limits_.every,
                      [&] { return live_workers_ == 0 || landing_due(load_locked(), due_bytes_, limits_); });
      continue;
    }
    std::vector<Entry> entries = std::move(pending_);
    pending_.clear();
    pending_folders_.clear();
    pending_folder_handles_.clear();
    pending_bytes_ = 0;
    landing_ = true;
    lock.unlock();
    moved_.notify_all();  // room for the workers that waited to hand over
    land(std::move(entries));
    lock.lock();
    landing_ = false;
    moved_.notify_all();
  }
}

void JobLanding::watch(const std::shared_ptr<const HeldFolder>& held) {
  if (watched_ == held) return;
  watched_ = held;
  watch_ = open_drive_watch(held->fd());
  whole_drive_ = watch_.ok() && job_.files.syncfs_reaches_drive(watch_.get());
}

void JobLanding::land(std::vector<Entry> entries) {
  std::vector<std::size_t> indexes;
  indexes.reserve(entries.size());
  for (const Entry& e : entries) indexes.push_back(e.task.index);
  try {
    // They land by the destination handle they were made under (one given up since lands only
    // while its folder is still in place).
    std::vector<std::vector<Entry>> by_handle;
    for (Entry& e : entries) {
      auto group = std::find_if(by_handle.begin(), by_handle.end(),
                                [&](const std::vector<Entry>& g) { return g.front().held == e.held; });
      if (group == by_handle.end()) group = by_handle.insert(by_handle.end(), std::vector<Entry>{});
      group->push_back(std::move(e));
    }
    for (std::vector<Entry>& group : by_handle) {
      const std::shared_ptr<const HeldFolder> held = group.front().held;
      land_under(std::move(group), held);
    }
  } catch (const std::exception& e) {
    for (std::size_t i : indexes) record_failure(job_, job_.copy(i).dst(), unexpected_failure_text(e.what()));
  }
}

JobLanding::Put JobLanding::put_in_place(std::vector<Entry> entries) {
  Put put;
  // No other flush of the drive runs while the landing flushes: a failure one of them was told
  // of may be one of these files', and is counted before the landing reads the count.
  FlushGate::Held gate(job_.gate);
  const std::uint64_t failures = gate.failures();
  std::vector<Entry> fresh;
  fresh.reserve(entries.size());
  for (Entry& e : entries) (e.epoch == failures ? fresh : put.stale).push_back(std::move(e));
  if (fresh.empty()) return put;

  for (const Entry& e : fresh)
    if (!e.file.written_back) put.bytes += e.file.bytes;
  const auto start = std::chrono::steady_clock::now();
  if (int e = gate.run([&] { return flush_data(fresh); })) {
    put.failure = fs_error_from_errno(e);
    put.failed = std::move(fresh);
    return put;
  }
  put.flush_took = std::chrono::steady_clock::now() - start;

  put.renamed.reserve(fresh.size());
  for (Entry& e : fresh) {
    const int err = job_.files.rename_pending(e.file);
    if (err == 0) put.renamed.push_back(std::move(e));
    else put.refused.push_back({std::move(e), fs_error_from_errno(err)});
  }
  if (int e = gate.run([&] { return flush_names(put.renamed); })) {
    put.failure = fs_error_from_errno(e);
    put.failed = std::move(put.renamed);
    put.renamed.clear();
  }
  return put;
}

void JobLanding::land_under(std::vector<Entry> entries, const std::shared_ptr<const HeldFolder>& held) {
  watch(held);
  // A drive unmounted meanwhile still takes the data through the handle, but nobody will see it.
  if (!held->attached()) return fail(std::move(entries), detached_error());

  Put put = put_in_place(std::move(entries));
  if (!put.stale.empty()) again(std::move(put.stale), last_doubt());
  if (!put.failure && put.bytes >= limits_.least_bytes) {
    // Only a landing with enough to write back shows the drive's pace.
    const std::uint64_t due = due_bytes_for(put.bytes, put.flush_took, limits_);
    job_.gate.set_in_flight_bound(in_flight_bound_for(put.bytes, put.flush_took, limits_));
    std::lock_guard lock(lock_);
    due_bytes_ = due;
  }

  std::vector<Entry> lost = std::move(put.failed);
  std::optional<FsError> lost_error = put.failure;
  for (auto& [e, failure] : put.refused) {
    if (drive_gone(job_, failure)) {
      if (!lost_error) lost_error = failure;
      lost.push_back(std::move(e));
      continue;
    }
    discard_pending(e.file);
    record_failure(job_, job_.copy(e.task.index).dst(), failure.display());
  }
  for (const Entry& e : put.renamed) count_copied(job_, job_.copy(e.task.index).dst(), e.file.bytes);
  if (!lost.empty()) fail(std::move(lost), *lost_error);
}

int JobLanding::flush_data(const std::vector<Entry>& entries) {
  if (whole_drive_) return job_.files.sync_drive(watch_.get());
  // One file after another: a driver that reports a write error to whichever sync comes next
  // may name any of them, which fails them all alike.
  for (const Entry& e : entries)
    if (int err = job_.files.sync_pending_data(e.file)) return err;
  return 0;
}

int JobLanding::flush_names(const std::vector<Entry>& renamed) {
  if (renamed.empty()) return 0;
  if (whole_drive_) return job_.files.sync_drive(watch_.get());
  // A driver that keeps its folders in memory (FUSE) writes everything back on a file's sync.
  if (int e = job_.files.sync_landed(renamed.back().file)) return e;
  std::vector<const Fd*> folders;  // each once: the pending files of a folder share its handle
  for (const Entry& r : renamed) {
    const Fd* folder = r.file.folder.get();
    if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
    folders.push_back(folder);
    if (int e = job_.files.sync_folder(folder->get())) return e;
  }
  return 0;
}

void JobLanding::fail(std::vector<Entry> entries, const FsError& failure) {
  // What the workers wrote meanwhile may be what the drive failed to take.
  job_.gate.count();
  {
    std::lock_guard lock(lock_);
    doubt_ = failure;
    // A drive that fails writes lands less at a time, so that fewer files are copied again.
    due_bytes_ = limits_.least_bytes;
  }
  if (entries.empty()) return;
  if (!job_.cancel.load() && drive_gone(job_, failure)) {
    const HeldFolder* seen = entries.front().held.get();
    // The workers that met the drive's going record it; the landing adds a record only when its
    // own wait gave up.
    if (!wait_for_drives(job_, job_.copy(entries.front().task.index).dst(), failure, seen, true)) {
      for (const Entry& e : entries) discard_pending(e.file);
      return;
    }
  }
  again(std::move(entries), failure);
}

void JobLanding::again(std::vector<Entry> entries, const FsError& failure) {
  for (const Entry& e : entries) {
    discard_pending(e.file);  // a temporary renamed already is gone by its name: nothing happens
    if (job_.cancel.load()) continue;  // dropped with the job
    if (e.task.waits >= job_.policy.max_waits_per_file) {
      record_failure(job_, job_.copy(e.task.index).dst(), failure.display());
      continue;
    }
    retry({.index = e.task.index, .waits = e.task.waits + 1, .anew = true});
  }
}

}  // namespace quorvel

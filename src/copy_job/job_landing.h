// The job's one landing, a group commit: the workers hand over their copies complete in closed
// temporaries, and the job's thread puts all that is pending in place at once, at most every
// half second or as soon as some tens of megabytes (less on a slow drive) wait: one write-back
// of the data for all of them, the renames, one write-back of the names, and only then their
// "file" events. A file at its final name is complete whatever moment the drive goes away.
//
// A drive reports a failed write-back once, to whichever flush comes next, so a failure fails
// every file written since the last flush that succeeded: this landing's and those written
// meanwhile. None of them is renamed or reported; each is copied anew (after the device wait,
// where the drive may have gone away), and once past its tries it is an error.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "copy_job/job_context.h"
#include "fs/pending_file.h"

namespace quorvel {

// When a landing is due, and how much may pend before the workers wait for it.
struct LandingLimits {
  std::chrono::milliseconds every{250};
  // The data that makes a landing due at once: what the drive writes back in `flush_time` by
  // the last landings' pace, within these bounds.
  std::uint64_t least_bytes = std::uint64_t{2} << 20;
  std::uint64_t most_bytes = std::uint64_t{48} << 20;
  std::chrono::milliseconds flush_time{300};
  // What each writer may have on its way to the drive: what the drive writes back in
  // `in_flight_time` by the last landings' pace, within these bounds. A landing's flush waits
  // for all of it, so on a slow drive it is kept to a fraction of the time between landings.
  std::uint64_t least_in_flight = std::uint64_t{1} << 20;
  std::uint64_t most_in_flight = std::uint64_t{4} << 20;
  std::chrono::milliseconds in_flight_time{50};
  // Folders whose handles pending files keep open (their own files keep none).
  std::size_t folders = 128;
};

// What is pending, as the rule of when to land sees it.
struct PendingLoad {
  std::size_t files = 0;
  std::uint64_t bytes = 0;  // of data still to be written back
  std::size_t folders = 0;
  std::chrono::steady_clock::duration age{};  // since the oldest pending file was handed over
  bool workers_idle = false;                  // a worker has nothing left to copy
};

// Whether to land now: something pends, and it is old enough, large enough, spread over enough
// folders, or the workers are waiting for it.
bool landing_due(const PendingLoad& load, std::uint64_t due_bytes, const LandingLimits& limits);
// What each writer may have on its way to the drive, from the same pace.
std::uint64_t in_flight_bound_for(std::uint64_t bytes, std::chrono::steady_clock::duration took,
                                  const LandingLimits& limits);
// Whether a worker waits before handing over more: twice what makes a landing due.
bool landing_full(const PendingLoad& load, std::uint64_t due_bytes, const LandingLimits& limits);
// The data that makes a landing due, from the pace of the last write-back (bytes in a time).
std::uint64_t due_bytes_for(std::uint64_t bytes, std::chrono::steady_clock::duration took,
                            const LandingLimits& limits);

class JobLanding {
 public:
  // Watches the drive of the destination's first handle from now on: it answers for every write
  // made after this. `workers` is the number of workers that will hand over.
  JobLanding(JobContext& job, unsigned workers, LandingLimits limits = {});

  // The number a worker notes before it writes a file and hands over with it: the drive's failed
  // flushes so far (see FlushGate). A file written under an earlier number is copied anew.
  std::uint64_t epoch() const;

  // A worker's complete copy, made under the destination handle `held`: pending until the next
  // landing. Waits while much is pending already, so that the data on its way stays small.
  void hand(PendingFile file, std::shared_ptr<const HeldFolder> held, CopyTask task, std::uint64_t epoch);

  // A write-back failed outside a landing (a worker's own flush or close): every file written
  // since the last landing that succeeded may be damaged and is copied anew.
  void doubt(const FsError& failure);

  // The failure counted last, for a file that failed for it.
  FsError last_doubt() const;

  // A copy to make again, before the job's next one.
  void retry(CopyTask task);
  std::optional<CopyTask> take_retry();

  // For a worker with nothing left to copy: waits until a copy is to be made again (true), or
  // nothing is left to land and the worker may end (false; also once the job is cancelled).
  bool wait_for_more();
  // A worker has ended.
  void worker_ended();

  // The job thread's part: lands whatever is due until every worker has ended and nothing pends.
  void run();

 private:
  struct Entry {
    PendingFile file;
    std::shared_ptr<const HeldFolder> held;
    CopyTask task;
    std::uint64_t epoch;
  };
  // What a landing did under the drive's gate: files written before a failure counted since
  // (copied anew), files renamed, renames refused, files whose flush failed, and the flush's pace.
  struct Put {
    std::vector<Entry> stale;
    std::vector<Entry> renamed;
    std::vector<std::pair<Entry, FsError>> refused;
    std::vector<Entry> failed;
    std::optional<FsError> failure;
    std::uint64_t bytes = 0;
    std::chrono::steady_clock::duration flush_took{};
  };
  PendingLoad load_locked() const;
  void land(std::vector<Entry> entries);
  Put put_in_place(std::vector<Entry> entries);
  void land_under(std::vector<Entry> entries, const std::shared_ptr<const HeldFolder>& held);
  [[nodiscard]] int flush_data(const std::vector<Entry>& entries);
  [[nodiscard]] int flush_names(const std::vector<Entry>& renamed);
  void fail(std::vector<Entry> entries, const FsError& failure);
  void again(std::vector<Entry> entries, const FsError& failure);
  void watch(const std::shared_ptr<const HeldFolder>& held);

  JobContext& job_;
  const LandingLimits limits_;

  mutable std::mutex lock_;
  std::condition_variable due_;    // the job thread waits for a landing to be due
  std::condition_variable moved_;  // workers wait for room, a retry or the end
  std::vector<Entry> pending_;
  std::map<std::pair<dev_t, ino_t>, std::shared_ptr<const Fd>> pending_folders_;
  std::unordered_set<const Fd*> pending_folder_handles_;  // the handles kept in pending_folders_
  std::uint64_t pending_bytes_ = 0;
  std::chrono::steady_clock::time_point first_pending_{};
  std::deque<CopyTask> retries_;
  std::optional<FsError> doubt_;  // the failure counted last
  bool landing_ = false;          // the job thread is landing what it took
  unsigned live_workers_;
  unsigned idle_workers_ = 0;
  std::uint64_t due_bytes_;

  // The job thread's own: the drive's watch handle, and the handle it was opened under.
  Fd watch_;
  std::shared_ptr<const HeldFolder> watched_;
  bool whole_drive_ = true;
};

}  // namespace quorvel

// What the parts of one copy job share: the plan's files, the job's drives and handles, its
// counters and records, and the steps by which any part counts, records and waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "copy_job/copy_records.h"
#include "copy_job/destination_claims.h"
#include "copy_job/destination_handle.h"
#include "copy_job/device_wait.h"
#include "copy_job/job_files.h"
#include "copy_job/planned_names.h"
#include "copy_job/progress_sink.h"
#include "copy_job/work_cursor.h"
#include "plan/plan_item.h"

namespace quorvel {

// One planned copy to make: its position among the job's copies, the waits for a drive it has
// had, and whether it is made anew even where a file of its length stands (its first copy may be
// damaged and may already have its name).
struct CopyTask {
  std::size_t index;
  std::uint32_t waits = 0;
  bool anew = false;
};

struct JobContext {
  JobContext(std::span<const PlanItem::Write* const> writes, std::span<const PlanItem::Copy* const> copies,
             unsigned workers, std::atomic<bool>& cancel, ProgressSink& sink, const DeviceWaitPolicy& policy,
             const JobFiles& files, std::optional<std::filesystem::path> destination)
      : write_list(writes), copy_list(copies), cursor(copies), cancel(cancel), sink(sink), policy(policy),
        files(files), claims(workers), destination(std::move(destination)) {
    watch.gate = &gate;
  }

  // The generated files, then the copies, in plan order: the order they are handled.
  std::span<const PlanItem::Write* const> write_list;
  std::span<const PlanItem::Copy* const> copy_list;
  WorkCursor<const PlanItem::Copy*> cursor;  // the copies not yet handed out
  std::atomic<bool>& cancel;
  ProgressSink& sink;
  const DeviceWaitPolicy& policy;
  const JobFiles& files;
  FlushGate gate;  // every flush of the destination drive, and the count of those that failed
  FreshFolders fresh;  // the folders the job made
  DeviceWatch watch;
  DestinationClaims claims;
  DestinationHandle destination;
  PlannedNames names;                     // indexed as the generated files, then the copies
  bool destination_was_writable = false;  // see DeviceRoot::was_writable

  std::atomic<std::uint64_t> copied_files{0};
  std::atomic<std::uint64_t> copied_bytes{0};
  std::atomic<std::uint64_t> skipped_files{0};
  std::mutex errors_lock;
  std::vector<CopyError> errors;  // the workers' and the landing's

  const PlanItem::Copy& copy(std::size_t index) const { return *copy_list[index]; }
  // The destination's text of the generated file or copy `i` in the names' numbering.
  std::string dst_text(std::size_t i) const;
};

// One file copied or written: counted, and its "file" event sent.
void count_copied(JobContext& job, const std::filesystem::path& dst, std::uint64_t bytes);
// One file skipped for its length: counted, and its "skipped" event sent.
void count_skipped(JobContext& job, const std::string& dst);
// One file that failed: recorded, and its "error" event sent.
void record_failure(JobContext& job, const std::filesystem::path& dst, const std::string& message);

// Whether `failure` may mean that a drive went away: by its code, or because a root is absent.
bool drive_gone(JobContext& job, const FsError& failure);

// Waits for the job's drives after `failure` met at `file`. True once they answer again, with a
// fresh destination handle in place of `seen`; false when they did not come back, in which case
// the job is aborted: the device-offline record for `file` and the cancel flag raised. With
// `quiet_when_cancelled`, a wait that ended for a cancel raised meanwhile (by the user, or by
// another that gave up) records nothing: the job's files it stood for are dropped with the job.
// After a copy that failed, `failed_source` is its source, read anew past the cache by the
// source's test.
bool wait_for_drives(JobContext& job, const std::filesystem::path& file, const FsError& failure,
                     const HeldFolder* seen, bool quiet_when_cancelled = false,
                     const std::filesystem::path& failed_source = {});

}  // namespace quorvel

// The copy job engine: announces the totals, writes the generated files, then hands the file
// copies out to up to four workers (copy_worker), one at a time, while the job's thread lands
// what they copied (job_landing); at the end the copy log and the drive's write-back (job_end).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "copy_job/cancel_flag.h"
#include "copy_job/copy_records.h"
#include "copy_job/device_wait.h"
#include "copy_job/job_files.h"
#include "copy_job/progress_sink.h"
#include "plan/plan_item.h"

namespace quorvel {

inline constexpr unsigned max_copy_workers = 4;

struct CopySummary {
  // The generated-file pass's first, then the workers' and the landing's, then a failed flush
  // of the drive at the end.
  std::vector<CopyError> errors;
  std::uint64_t copied_files = 0;
  std::uint64_t copied_bytes = 0;
  std::uint64_t skipped_files = 0;
  std::uint64_t duration_ms = 0;
  bool cancelled = false;
  // The copy log as written (a numbered name when the planned one was taken), else as planned.
  std::filesystem::path log_path;
};

// The job's copy log: where it is planned (none when empty; it lies in the destination folder),
// and the lines that follow "START" with no event: the wheels the plan passed over.
struct CopyLog {
  std::filesystem::path path;
  std::vector<std::string> notes;
};

// Carries out the plan; blocks until every worker has ended, the copy log is written and the
// destination's drive has written everything back, and never fails: what goes wrong is recorded
// in the summary's errors, its events and the copy log. A drive that does not come back within
// the policy raises `cancel`, ending the job as a user's cancel does. Workers that cannot be
// started (a process limit) leave the copies to those that did; when none did, the copies are
// not made and the job ends with that as an error. The plan stays the caller's, who may free it
// once the job's end is reported.
CopySummary run_copy(const Plan& plan, bool copy_empty_folders, const DeviceRoots& roots, CancelFlag cancel,
                     ProgressSink& sink, const DeviceWaitPolicy& policy, const JobFiles& files = disk_files(),
                     const CopyLog& log = {});

// The system's logical processor count, or `fallback` when it cannot be read.
unsigned parallelism_or(unsigned fallback);

}  // namespace quorvel

// The copy job engine: announces the totals, writes the generated files, then hands the file
// copies out to up to four workers, one at a time, counting and reporting every outcome.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "copy_job/cancel_flag.h"
#include "copy_job/device_wait.h"
#include "copy_job/job_files.h"
#include "copy_job/progress_sink.h"
#include "plan/plan_item.h"

namespace quorvel {

inline constexpr unsigned max_copy_workers = 4;

struct CopyError {
  std::filesystem::path path;  // the destination that failed
  std::string message;
  friend bool operator==(const CopyError&, const CopyError&) = default;
};

struct CopySummary {
  std::vector<CopyError> errors;  // the generated-file pass's first, then the workers'
  std::uint64_t copied_files = 0;
  std::uint64_t copied_bytes = 0;
  std::uint64_t skipped_files = 0;
  std::uint64_t duration_ms = 0;
  bool cancelled = false;
};

// Carries out the plan; blocks until every worker has ended and never fails. A drive that does
// not come back within the policy raises `cancel`, ending the job as a user's cancel does. The
// plan stays the caller's, who may free it once the job's end is reported.
CopySummary run_copy(const Plan& plan, bool copy_empty_folders, std::vector<std::filesystem::path> device_roots,
                     CancelFlag cancel, ProgressSink& sink, const DeviceWaitPolicy& policy,
                     const JobFiles& files = disk_files());

// The system's logical processor count, or `fallback` when it cannot be read.
unsigned parallelism_or(unsigned fallback);

// The record of a drive that did not come back: the failure, then the policy's timeout.
std::string device_offline_text(const FsError& failure, const DeviceWaitPolicy& policy);

}  // namespace quorvel

// Waiting for a source or destination drive that stopped answering in the middle of a job.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

#include "copy_job/drive_presence.h"
#include "copy_job/job_files.h"
#include "copy_job/progress_sink.h"
#include "fs/flush_gate.h"

namespace quorvel {

struct DeviceWaitPolicy {
  std::chrono::milliseconds timeout{900'000};
  std::chrono::milliseconds poll_interval{2'000};
  std::uint32_t max_waits_per_file = 4;
};

// One per job, shared by its workers. Holding `lock` is the right to wait: one waiter at a time.
struct DeviceWatch {
  // The scanned source root, then the destination.
  std::vector<DeviceRoot> roots;
  std::mutex lock;
  // The destination drive's flushes: the test of a root that must take a file flushes a probe,
  // which may be told of a failure that was another file's.
  FlushGate* gate = nullptr;
};

// True when every root answers (still mounted, its folder readable; the source also gives the
// data of `failed_source` anew, when given); tested in order, stopping at the first absent one.
bool device_roots_present(const DeviceWatch& watch, const JobFiles& files,
                          const std::filesystem::path& failed_source = {});

// True when the roots answer again (retry the file); false when the timeout passed or the job
// was cancelled. Sends "device_wait" for `file` at once and after every poll while it waits.
// `failed_source` is the source of the copy that failed, tested as device_roots_present says.
bool wait_for_device(DeviceWatch& watch, const std::filesystem::path& file, const DeviceWaitPolicy& policy,
                     const std::atomic<bool>& cancel, ProgressSink& sink, const JobFiles& files,
                     const std::filesystem::path& failed_source = {});

}  // namespace quorvel

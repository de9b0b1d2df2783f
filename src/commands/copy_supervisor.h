// The copy job's own thread: runs the engine, writes the copy log, frees the job slot and
// sends "finished".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "copy_job/copy_engine.h"
#include "fs/destination_lock.h"
#include "plan/plan_item.h"
#include "shell/app_handle.h"

namespace quorvel {

struct CopyJobInput {
  AppHandle app;
  Plan plan;
  DeviceRoots device_roots;
  std::filesystem::path log_path;  // as planned; a numbered name when it is taken at the end
  std::vector<std::string> log_notes = {};  // run-log lines after "START": wheels passed over by name
  CancelFlag cancel;
  bool copy_empty_folders = false;
  // Fixed for real jobs; tests pass a small policy and a file layer with faults.
  DeviceWaitPolicy policy{};
  const JobFiles* files = &disk_files();
  // Held for the whole run, let go before the slot is cleared: no other process writes into
  // the destination meanwhile.
  std::shared_ptr<DestinationLock> destination_lock = {};
};

// "Quorvel-{}.log" with the whole seconds since 1970 (0 before it).
std::string copy_log_name(std::int64_t unix_seconds);

// Runs `body` on a new detached thread; the system's error when no thread can be made (a
// process limit), in which case `body` never runs.
using JobThreadStarter = std::function<std::error_code(std::function<void()> body)>;
std::error_code start_detached_thread(std::function<void()> body);

// The whole body of the job thread: the job, which ends with the copy log written and the
// destination's drive written back. The job slot is cleared before "finished" is sent, so a
// start that follows "finished" is accepted.
void copy_supervisor(CopyJobInput input);

}  // namespace quorvel

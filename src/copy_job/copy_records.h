// What a copy job records of a failure: the destination and the text, and the texts themselves.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "copy_job/device_wait.h"
#include "platform/fs_error.h"

namespace quorvel {

struct CopyError {
  std::filesystem::path path;  // the destination that failed
  std::string message;
  friend bool operator==(const CopyError&, const CopyError&) = default;
};

// The record of a drive that did not come back: the failure, then the policy's timeout, or that
// the job was cancelled during the wait.
std::string device_offline_text(const FsError& failure, const DeviceWaitPolicy& policy, bool cancelled = false);

// The record of a file whose copy failed in a way the engine does not know (a fault in a worker).
std::string unexpected_failure_text(std::string_view reason);

// The record of a job none of whose workers could be started.
std::string workers_refused_text(const std::error_code& failure);

// The record of a drive whose write-back at the end failed.
std::string flush_failed_text(const FsError& failure);

}  // namespace quorvel

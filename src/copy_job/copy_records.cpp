// The texts of a copy job's records.
#include "copy_job/copy_records.h"

#include <fmt/format.h>

#include <chrono>

#include "platform/os_error.h"

namespace quorvel {

std::string device_offline_text(const FsError& failure, const DeviceWaitPolicy& policy, bool cancelled) {
  // A cancel during the wait gives a text without the timeout, since the wait did not run out.
  if (cancelled)
    return fmt::format(
        "device offline: {} (the copy was cancelled while waiting for the drive to return — re-run the copy to "
        "resume, already-copied files are skipped)",
        failure.display());
  // duration_cast truncates the timeout to whole seconds, so 90500 ms is written as "waited 90s".
  return fmt::format(
      "device offline: {} (waited {}s without it returning; run aborted — re-run the copy to resume, "
      "already-copied files are skipped)",
      failure.display(), std::chrono::duration_cast<std::chrono::seconds>(policy.timeout).count());
}

std::string unexpected_failure_text(std::string_view reason) {
  return fmt::format("the copy of this file failed unexpectedly: {}", reason);
}

std::string workers_refused_text(const std::error_code& failure) {
  return "no copy worker could be started, so nothing was copied: " + os_error_text(failure);
}

// The failure's display text follows the fixed warning.
std::string flush_failed_text(const FsError& failure) {
  return "the drive did not take everything written to it, so files may be missing or damaged: " + failure.display();
}

}  // namespace quorvel

// The counting, recording and waiting steps that the workers and the landing share.
#include "copy_job/job_context.h"

#include "platform/text.h"

namespace quorvel {

// Generated files come first in this numbering and copies follow, offset by their count. With 3
// generated files, i = 5 is copy_list[2].
std::string JobContext::dst_text(std::size_t i) const {
  return i < write_list.size() ? write_list[i]->dst.native() : copy_list[i - write_list.size()]->dst_text();
}

void count_copied(JobContext& job, const std::filesystem::path& dst, std::uint64_t bytes) {
  job.copied_files.fetch_add(1);
  // fetch_add returns the total before this file, so adding `bytes` gives the running total
  // including it.
  const std::uint64_t done = job.copied_bytes.fetch_add(bytes) + bytes;
  job.sink.send(progress::File{.path = display_text(dst), .bytes_done = done, .bytes_total = 0});
}

void count_skipped(JobContext& job, const std::string& dst) {
  job.skipped_files.fetch_add(1);
  job.sink.send(progress::Skipped{.path = lossy_utf8(dst)});
}

void record_failure(JobContext& job, const std::filesystem::path& dst, const std::string& message) {
  // The send stays under the lock, so the error events go out in the same order as the records.
  std::lock_guard lock(job.errors_lock);
  job.errors.push_back({dst, message});
  job.sink.send(progress::Error{.path = display_text(dst), .error = message});
}

bool drive_gone(JobContext& job, const FsError& failure) {
  // The code test runs first and short-circuits; only when it clears does the function probe the
  // roots, without a failed source.
  return may_mean_drive_gone(failure.code, job.destination_was_writable) ||
         !device_roots_present(job.watch, job.files);
}

bool wait_for_drives(JobContext& job, const std::filesystem::path& file, const FsError& failure,
                     const HeldFolder* seen, bool quiet_when_cancelled, const std::filesystem::path& failed_source) {
  if (wait_for_device(job.watch, file, job.policy, job.cancel, job.sink, job.files, failed_source)) {
    // Renewing from `seen` gives the caller a fresh destination handle for its retry.
    job.destination.renew(seen);
    return true;
  }
  // This return skips the record and leaves the cancel flag as it was.
  if (quiet_when_cancelled && job.cancel.load()) return false;
  // A wait that ended for the job's cancel says so rather than naming a timeout that never passed.
  std::string text = device_offline_text(failure, job.policy, job.cancel.load());
  {
    std::lock_guard lock(job.errors_lock);
    job.errors.push_back({file, text});
  }
  job.sink.send(progress::Error{.path = display_text(file), .error = std::move(text)});
  // Raising cancel makes every other waiting or working part stop at its next look at the flag.
  job.cancel.store(true);
  return false;
}

}  // namespace quorvel

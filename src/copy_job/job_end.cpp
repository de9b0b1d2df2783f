// The copy log's folder and writing, and the final flush with its device wait.
#include "copy_job/job_end.h"

#include <optional>

#include "copy_job/copy_log.h"
#include "fs/held_folder.h"
#include "model/ignore_error.h"
#include "platform/text.h"

namespace quorvel {
namespace {

// The folder the copy log goes in: the destination's (see log_folder) when it lies there, as
// always for a real job; opened on its own otherwise.
std::shared_ptr<const HeldFolder> log_folder_of(JobContext& job, const std::filesystem::path& log_path) {
  std::shared_ptr<const HeldFolder> held = job.destination.current().held;
  if (!held) held = job.destination.first_shared();
  if (held && held->below(log_path) == std::string_view(log_path.filename().native()))
    return log_folder(held, job.watch.roots.back());
  auto opened = HeldFolder::open(log_path.parent_path(), false);
  return opened ? *opened : nullptr;
}

// The run log, written out piece by piece rather than made whole first.
TextPieces log_text(const ProgressSink& sink) {
  return [&sink](const std::function<void(std::string_view)>& put) { sink.log_pieces(put); };
}

}  // namespace

void end_job(JobContext& job, const CopyLog& log, CopySummary& summary) {
  summary.log_path = log.path;
  std::optional<std::string> log_name;
  for (std::uint32_t waits = 0;; ++waits) {
    std::shared_ptr<const HeldFolder> logs;
    if (!log.path.empty()) logs = log_folder_of(job, log.path);
    if (logs && !log_name) {
      // A log that cannot be written is lost quietly; "finished" still names it.
      if (auto name = write_new_log(*logs, log.path.filename().native(), log_text(job.sink))) {
        log_name = *name;
        summary.log_path = log.path.parent_path() / *name;
      }
    } else if (logs) {
      ignore_error(rewrite_log(*logs, *log_name, log_text(job.sink)), "a log that cannot be written is lost quietly");
    }
    const std::shared_ptr<const HeldFolder> held = job.destination.current().held;
    if (!held) return;
    auto flushed = job.files.flush(*held);
    if (flushed) return;
    std::string text = flush_failed_text(flushed.error());
    if (may_mean_drive_gone(flushed.error().code, job.destination_was_writable)) {
      if (waits < job.policy.max_waits_per_file &&
          wait_for_device(job.watch, held->path(), job.policy, job.cancel, job.sink, job.files)) {
        job.destination.renew(held.get());
        continue;
      }
      text = device_offline_text(flushed.error(), job.policy, job.cancel.load());
      summary.cancelled = true;
    }
    summary.errors.push_back({held->path(), text});
    job.sink.send(progress::Error{.path = display_text(held->path()), .error = std::move(text)});
    if (logs && log_name)
      ignore_error(rewrite_log(*logs, *log_name, log_text(job.sink)), "a log that cannot be written is lost quietly");
    return;
  }
}

}  // namespace quorvel

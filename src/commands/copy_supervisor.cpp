// Job thread: engine, copy log, slot, "finished".
#include "commands/copy_supervisor.h"

#include <thread>

#include <fmt/format.h>

#include "commands/app_state.h"
#include "fs/held_folder.h"
#include "fs/replace_file.h"
#include "platform/mount_point.h"
#include "platform/text.h"

namespace quorvel {

std::string copy_log_name(std::int64_t unix_seconds) {
  return fmt::format("Quorvel-{}.log", unix_seconds < 0 ? 0 : unix_seconds);
}

std::error_code start_detached_thread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    return e.code();
  }
  return {};
}

bool write_copy_log(const std::filesystem::path& log_path, std::string_view text,
                    const std::filesystem::path& drive_root) {
  if (!mount_point_present(drive_root)) return false;
  auto held = HeldFolder::open(log_path.parent_path(), false);
  return held && replace_with_text(log_path, text, held->get()).has_value();
}

void copy_supervisor(CopyJobInput input) {
  // Found before the job runs, while the destination's drive is surely there.
  const std::filesystem::path drive_root = mount_point_of(input.log_path.parent_path());
  ProgressSink sink(input.app);
  // The plan is freed with `input`, after "finished" has gone out: tens of thousands of paths
  // take milliseconds to free.
  CopySummary summary = run_copy(input.plan, input.copy_empty_folders, std::move(input.device_roots),
                                 input.cancel, sink, input.policy, *input.files);

  const std::string log = sink.log_text();
  // A log that cannot be written is lost quietly; "finished" still names it.
  (void)write_copy_log(input.log_path, log, drive_root);
  std::string log_text = display_text(input.log_path);

  if (auto state = input.app.state<AppState>()) {
    state->job.with([&](CancelFlag& slot) {
      if (slot == input.cancel) slot.reset();
    });
  }
  input.app.emit(copy_progress_event,
                 copy_progress_json(progress::Finished{summary.copied_files, summary.copied_bytes,
                                                       summary.skipped_files, summary.errors.size(),
                                                       summary.duration_ms, summary.cancelled, std::move(log_text)}));
}

}  // namespace quorvel

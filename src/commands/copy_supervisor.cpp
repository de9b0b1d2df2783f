// Job thread: engine, copy log, slot, "finished".
#include "commands/copy_supervisor.h"

#include <thread>

#include <fmt/format.h>

#include "commands/app_state.h"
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

void copy_supervisor(CopyJobInput input) {
  ProgressSink sink(input.app);
  // The plan is freed with `input`, after "finished" has gone out: tens of thousands of paths
  // take milliseconds to free.
  CopySummary summary = run_copy(input.plan, input.copy_empty_folders, input.device_roots, input.cancel, sink,
                                 input.policy, *input.files, CopyLog{input.log_path, std::move(input.log_notes)});
  std::string log_text = display_text(summary.log_path);
  input.destination_lock.reset();  // the log is written and the drive flushed: the next copy may begin

  if (auto state = input.app.state<AppState>()) {
    state->job.with([&](CancelFlag& slot) {
      if (slot == input.cancel) slot.reset();
    });
  }
  // Like the job's other events, the last waits for a reader that is far behind.
  input.app.wait_for_room();
  input.app.emit(copy_progress_event,
                 copy_progress_json(progress::Finished{.copied_files = summary.copied_files,
                                                       .copied_bytes = summary.copied_bytes,
                                                       .skipped_files = summary.skipped_files,
                                                       .error_count = summary.errors.size(),
                                                       .duration_ms = summary.duration_ms,
                                                       .cancelled = summary.cancelled,
                                                       .log_path = std::move(log_text)}));
}

}  // namespace quorvel

// cmd_start_copy and cmd_cancel_copy: plan on the calling thread, one registered job at a time,
// the copy itself on a detached job thread.
#include <chrono>

#include "commands/command_bodies.h"
#include "commands/copy_supervisor.h"
#include "commands/whole_file.h"
#include "plan/copy_plan.h"
#include "platform/os_error.h"

namespace quorvel {
namespace fs = std::filesystem;
namespace {

// `folder` is `root` or lies below it, both with links resolved as far as they exist.
bool at_or_below(const fs::path& folder, const fs::path& root) {
  std::error_code ec;
  const fs::path f = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  const fs::path r = fs::weakly_canonical(root, ec);
  if (ec || r.empty()) return false;
  auto it = f.begin();
  for (const auto& part : r) {
    if (part.empty()) continue;
    while (it != f.end() && it->empty()) ++it;
    if (it == f.end() || *it != part) return false;
    ++it;
  }
  return true;
}

}  // namespace

Outcome run_start_copy(const AppHandle& app, const Selection& selection, const std::string& dest, AppState& state) {
  return run_start_copy(app, selection, dest, state, start_detached_thread);
}

Outcome run_start_copy(const AppHandle& app, const Selection& selection, const std::string& dest, AppState& state,
                       const JobThreadStarter& start_thread) {
  std::optional<ScanResult> scan = state.scan.with([](std::optional<ScanCache>& slot) -> std::optional<ScanResult> {
    if (!slot) return std::nullopt;
    return slot->result;
  });
  if (!scan) return command_error(AppError::other("no scan in state"));

  // An empty text would put the whole copy below the process's working folder.
  if (dest.empty()) return command_error(AppError::invalid_destination("the destination folder is not set"));
  const fs::path destination(dest);
  // The system would take the text before a NUL and create that folder instead.
  if (!path_is_representable(destination))
    return command_error(AppError::invalid_destination("the destination path holds a NUL character"));
  // Inside the source, the copy would write into the installation it reads, and each rerun
  // would walk the earlier copy and nest it again.
  if (at_or_below(destination, scan->vl_root))
    return command_error(AppError::invalid_destination("the destination lies inside the source installation"));
  std::error_code ec;
  if (!fs::is_directory(destination, ec)) {
    ec.clear();
    fs::create_directories(destination, ec);
    if (ec) return command_error(AppError::invalid_destination(os_error_text(ec)));
  }
  // Copying an installation onto itself would overwrite its own main-menu lists.
  if (fs::equivalent(destination, scan->vl_root, ec) && !ec)
    return command_error(AppError::invalid_destination("the destination is the source installation"));

  Plan plan = build_plan(*scan, selection, destination);

  auto cancel = std::make_shared<std::atomic<bool>>(false);
  bool registered = state.job.with([&](CancelFlag& slot) {
    if (slot) return false;
    slot = cancel;
    return true;
  });
  if (!registered) return command_error(AppError::job_already_running());

  const auto now = std::chrono::system_clock::now().time_since_epoch();
  CopyJobInput input{
      .app = app,
      .plan = std::move(plan),
      .device_roots = {scan->vl_root, destination},
      .log_path = destination / copy_log_name(std::chrono::duration_cast<std::chrono::seconds>(now).count()),
      .cancel = cancel,
      .copy_empty_folders = selection.options.copy_empty_folders,
  };
  auto job = std::make_shared<CopyJobInput>(std::move(input));
  if (std::error_code ec = start_thread([job] { copy_supervisor(std::move(*job)); })) {
    // No job runs, so the slot must not keep refusing the next start.
    state.job.with([&](CancelFlag& slot) {
      if (slot == cancel) slot.reset();
    });
    return command_error(AppError::other("the copy job could not be started: " + os_error_text(ec)));
  }
  return reply_null();
}

Outcome run_cancel_copy(AppState& state) {
  state.job.with([](CancelFlag& flag) {
    if (flag) flag->store(true);
  });
  return reply_null();
}

}  // namespace quorvel

// cmd_start_copy and cmd_cancel_copy: one registered job at a time; the plan and the copy on a
// detached job thread, so that planning a large selection holds up no other command.
#include <chrono>

#include "commands/command_bodies.h"
#include "commands/copy_destination.h"
#include "commands/copy_supervisor.h"
#include "plan/copy_plan.h"
#include "plan/wheel_name.h"
#include "platform/memory_return.h"
#include "platform/os_error.h"

namespace quorvel {
namespace {

// What the job thread plans from; freed once the plan is built.
struct PlanOrder {
  KeptScan scan;
  Selection selection;
  std::filesystem::path destination;
};

}  // namespace

Outcome run_start_copy(const AppHandle& app, Selection selection, const std::string& dest, AppState& state,
                       std::uint64_t cancels_at_call) {
  return run_start_copy(app, std::move(selection), dest, state, cancels_at_call, start_detached_thread);
}

Outcome run_start_copy(const AppHandle& app, Selection selection, const std::string& dest, AppState& state,
                       std::uint64_t cancels_at_call, const JobThreadStarter& start_thread) {
  KeptScan scan = state.scan.with([](const KeptScan& slot) { return slot; });
  if (!scan) return command_error(AppError::other("no scan in state"));
  const std::filesystem::path& source_root = scan->result.vl_root;

  // A job of this process is answered as one (below); the lock refuses one of another process.
  const bool job_here = state.job.with([](const CancelFlag& slot) { return slot != nullptr; });
  Result<std::filesystem::path> destination = prepare_copy_destination(dest, source_root, !job_here);
  if (!destination) return command_error(std::move(destination.error()));

  std::vector<std::string> notes;
  for (const auto& wheel : wheels_passed_over(selection.wheels)) notes.push_back(passed_over_line(wheel.name, wheel.reason));

  // The plan can take seconds and fails in no way the reply could tell, so the slot is taken
  // first and the job thread plans.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  bool registered = state.job.with([&](CancelFlag& slot) {
    if (slot) return false;
    slot = cancel;
    if (state.cancels.load() != cancels_at_call) cancel->store(true);  // cancelled while it prepared
    return true;
  });
  if (!registered) return command_error(AppError::job_already_running());
  const auto unregister = [&] {
    state.job.with([&](CancelFlag& slot) {
      if (slot == cancel) slot.reset();
    });
  };
  std::optional<DestinationLock> lock = DestinationLock::take(*destination);
  if (!lock) {
    unregister();
    return command_error(destination_busy_error());
  }

  const auto now = std::chrono::system_clock::now().time_since_epoch();
  CopyJobInput input{
      .app = app,
      .plan = {},
      .device_roots = {source_root, *destination},
      .log_path = *destination / copy_log_name(std::chrono::duration_cast<std::chrono::seconds>(now).count()),
      .log_notes = std::move(notes),
      .cancel = cancel,
      .copy_empty_folders = selection.options.copy_empty_folders,
      .destination_lock = std::make_shared<DestinationLock>(std::move(*lock)),
  };
  auto job = std::make_shared<CopyJobInput>(std::move(input));
  auto order = std::make_shared<PlanOrder>(PlanOrder{std::move(scan), std::move(selection), std::move(*destination)});
  auto body = [job, order]() mutable {
    // What the scan and earlier commands freed goes back to the system first: it sits in other
    // threads' pools, which the job's own work cannot reuse, and would add to a large job's peak.
    return_freed_memory();
    job->plan = build_plan(order->scan->result, order->selection, order->destination);
    order.reset();
    copy_supervisor(std::move(*job));
    // The plan and what the workers freed, once the job is over.
    job.reset();
    return_freed_memory();
  };
  if (std::error_code ec = start_thread(std::move(body))) {
    unregister();  // no job runs, so the slot must not keep refusing the next start
    return command_error(AppError::other("the copy job could not be started: " + os_error_text(ec)));
  }
  return reply_null();
}

Outcome run_cancel_copy(AppState& state) {
  state.job.with([&](CancelFlag& flag) {
    state.cancels.fetch_add(1);
    if (flag) flag->store(true);
  });
  return reply_null();
}

}  // namespace quorvel

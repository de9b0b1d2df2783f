// The loopback host's command path: an /ipc body read into a call and run, one call at a time
// on a thread of its own (as on a window's main thread), its one reply handed to an answer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/app_handle.h"
#include "shell/body_quota.h"
#include "shell/invoke.h"
#include "shell/ipc_router.h"
#include "shell/task_runtime.h"

namespace quorvel {

class LoopbackCalls {
 public:
  // How a call is answered: an HTTP status, the result ("ok", "err", or null for a refusal
  // in plain text) and the body. Called once, from any thread.
  using Answer = std::function<void(unsigned status, const char* result, std::string text)>;

  LoopbackCalls(std::shared_ptr<ShellCore> core, Dispatcher dispatcher, std::size_t max_json_depth);
  // Waits for the call that runs and drops the later ones.
  ~LoopbackCalls();

  IpcRouter& router() { return router_; }
  // Why the command or the reader thread could not be started; empty when both run.
  std::error_code start_failure() const {
    if (auto failed = commands_->start_failure()) return failed;
    return readers_->start_failure();
  }

  // A body is read on the command thread, in its place among the calls, unless it is large:
  // then the reader thread reads it and queues its call once read, so that the commands behind
  // it run meanwhile instead of waiting for the read of a selection of thousands of wheels.
  // Large bodies still run in the order they arrived.
  void queue(std::string body, BodyReservation reservation, Answer answer);

  static constexpr std::size_t read_apart_bytes = 64 * 1024;

 private:
  // One /ipc body's call, or nothing once the refusal has been answered.
  std::optional<Invoke> read_call(std::string body, BodyReservation reservation, const Answer& answer);
  // On the command thread.
  void run_call(Invoke call, const Answer& answer);

  std::shared_ptr<ShellCore> core_;
  IpcRouter router_;
  std::size_t max_json_depth_;
  std::unique_ptr<TaskRuntime> commands_ = std::make_unique<TaskRuntime>(1, TaskRuntime::AtStop::drop_queued);
  std::unique_ptr<TaskRuntime> readers_ = std::make_unique<TaskRuntime>(1, TaskRuntime::AtStop::drop_queued);
};

}  // namespace quorvel

// The shell's asynchronous runtime: a small fixed pool on which the task commands run; with
// one worker, a queue that runs its tasks one after the other (the loopback host's commands).
#pragma once

#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvel {

class TaskRuntime {
 public:
  // What the destructor does with the tasks that have not started.
  enum class AtStop { finish_queued, drop_queued };

  // Starts as many of the workers as the system gives; see `start_failure`.
  explicit TaskRuntime(unsigned workers = default_workers(), AtStop at_stop = AtStop::finish_queued);
  // Finishes (or drops) the queued tasks and waits for the running ones. May run on one of its
  // own workers (when a task held the last reference to the shell); that worker is then let
  // go instead of joined.
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  void spawn(std::function<void()> task);
  static unsigned default_workers();

  // Why not even one worker could be started (a limit on the user's threads); empty when the
  // runtime runs tasks. Its tasks would never run, so start-up refuses such a runtime.
  std::error_code start_failure() const { return threads_.empty() ? start_error_ : std::error_code{}; }

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
  std::vector<std::thread> threads_;
  std::error_code start_error_;
};

}  // namespace quorvel

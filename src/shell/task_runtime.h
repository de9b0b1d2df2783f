// The shell's asynchronous runtime: a small fixed pool on which the task commands run.
#pragma once

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace quorvel {

class TaskRuntime {
 public:
  explicit TaskRuntime(unsigned workers = default_workers());
  // Finishes the queued tasks, then joins. May run on one of its own workers (when a task held
  // the last reference to the shell); that worker is then let go instead of joined.
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  void spawn(std::function<void()> task);
  static unsigned default_workers();

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
  std::vector<std::thread> threads_;
};

}  // namespace quorvel

// Fixed worker pool for the task commands.
#include "shell/task_runtime.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace quorvel {

// Shared with the workers so that a worker let go by the destructor still has it.
struct TaskRuntime::Queue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  bool drop_queued = false;

  static void work(std::shared_ptr<Queue> q) {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(q->mutex);
        q->ready.wait(lock, [&] { return q->stopping || !q->tasks.empty(); });
        if (q->tasks.empty() || (q->stopping && q->drop_queued)) return;
        task = std::move(q->tasks.front());
        q->tasks.pop_front();
      }
      // A task replies for itself; one that throws all the same (memory exhaustion) must not
      // end the process or take the worker with it.
      try {
        task();
      } catch (...) {
      }
    }
  }
};

unsigned TaskRuntime::default_workers() { return std::max(4u, std::thread::hardware_concurrency()); }

TaskRuntime::TaskRuntime(unsigned workers, AtStop at_stop) : queue_(std::make_shared<Queue>()) {
  queue_->drop_queued = at_stop == AtStop::drop_queued;
  // Fewer workers than asked for run the same tasks, later; they are what a limit on the
  // user's threads leaves.
  for (unsigned i = 0; i < std::max(1u, workers); ++i) {
    try {
      threads_.emplace_back(Queue::work, queue_);
    } catch (const std::system_error& e) {
      start_error_ = e.code();
      break;
    }
  }
}

TaskRuntime::~TaskRuntime() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
  }
  queue_->ready.notify_all();
  for (auto& t : threads_) {
    if (t.get_id() == std::this_thread::get_id()) t.detach();
    else t.join();
  }
}

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->tasks.push_back(std::move(task));
  }
  queue_->ready.notify_one();
}

}  // namespace quorvel

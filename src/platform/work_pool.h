// The process-wide data-parallel pool: a few worker threads that run the jobs of task groups
// and parallel loops. A thread that waits for its group runs queued jobs itself, so the work
// gets done with however many workers the system let the pool have, none included: a limit on
// threads makes a walk slower, never ends the process.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>

namespace quorvel {

class WorkPool {
 public:
  // Starts a thread running `body`; an error when the system gives none.
  using ThreadStarter = std::function<std::error_code(std::function<void()> body)>;

  // Wants `workers` threads; those it cannot have now it tries again for at the next group.
  explicit WorkPool(unsigned workers, ThreadStarter starter = start_std_thread);
  // Stops the workers once the queue is empty and waits for them.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // One worker per logical processor less the caller's own thread, at least one.
  static WorkPool& shared();
  static std::error_code start_std_thread(std::function<void()> body);

  // The threads that run jobs at most at once: the workers it has and the waiting caller.
  unsigned concurrency() const;
  // Tries to start the workers it still lacks (cheap when it has them all).
  void top_up();

 private:
  friend class TaskGroup;
  struct State;
  std::shared_ptr<State> state_;
};

// Jobs run on the pool; `wait` returns once all have run, and runs queued jobs meanwhile. The
// first exception a job throws is thrown again by `wait`.
class TaskGroup {
 public:
  explicit TaskGroup(WorkPool& pool = WorkPool::shared());
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void run(std::function<void()> job);
  void wait();

 private:
  friend class WorkPool;
  WorkPool& pool_;
  std::size_t pending_ = 0;  // under the pool's lock
  std::exception_ptr failure_;
};

// `body(begin, end)` for consecutive runs of at most `grain` indexes below `n`, on the pool; the
// caller waits for all of them.
template <class Body>
void parallel_for_runs(std::size_t n, std::size_t grain, const Body& body, WorkPool& pool = WorkPool::shared()) {
  if (grain == 0) grain = 1;
  if (n <= grain) {
    if (n > 0) body(std::size_t{0}, n);
    return;
  }
  TaskGroup group(pool);
  for (std::size_t begin = 0; begin < n; begin += grain) {
    const std::size_t end = n - begin < grain ? n : begin + grain;
    group.run([&body, begin, end] { body(begin, end); });
  }
  group.wait();
}

// `body(i)` for every index below `n`, each a job of its own.
template <class Body>
void parallel_for_each_index(std::size_t n, const Body& body, WorkPool& pool = WorkPool::shared()) {
  parallel_for_runs(
      n, 1, [&body](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) body(i);
      },
      pool);
}

}  // namespace quorvel

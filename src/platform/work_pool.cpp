// One queue for all groups, taken newest first: a walk's job queues its subfolders' jobs, which
// then run next, so a wide tree is read depth first and keeps few folders open at once.
#include "platform/work_pool.h"

#include <chrono>
#include <condition_variable>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel {

struct WorkPool::State {
  struct Job {
    std::function<void()> body;
    TaskGroup* group = nullptr;
  };

  std::mutex mutex;
  std::condition_variable changed;  // a job queued, a group done, or the pool stopping
  std::vector<Job> jobs;
  unsigned wanted = 0;
  unsigned running = 0;  // workers started and not yet gone
  // After a refused start the next try waits a while: every folder listing is a group.
  std::chrono::steady_clock::time_point retry_at{};
  bool stopping = false;
  ThreadStarter starter;

  // Runs the newest job, the lock released meanwhile; the caller holds `lock`.
  void run_one(std::unique_lock<std::mutex>& lock) {
    Job job = std::move(jobs.back());
    jobs.pop_back();
    lock.unlock();
    std::exception_ptr failed;
    try {
      job.body();
    } catch (...) {
      failed = std::current_exception();
    }
    job.body = nullptr;  // what the job holds goes before its group hears it is done
    lock.lock();
    if (failed && !job.group->failure_) job.group->failure_ = failed;
    if (--job.group->pending_ == 0) changed.notify_all();
  }

  static void work(const std::shared_ptr<State>& s) {
    std::unique_lock lock(s->mutex);
    for (;;) {
      s->changed.wait(lock, [&] { return s->stopping || !s->jobs.empty(); });
      if (s->jobs.empty()) break;
      s->run_one(lock);
    }
    --s->running;
    s->changed.notify_all();
  }
};

WorkPool::WorkPool(unsigned workers, ThreadStarter starter) : state_(std::make_shared<State>()) {
  state_->wanted = workers;
  state_->starter = std::move(starter);
  top_up();
}

WorkPool::~WorkPool() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->changed.notify_all();
  state_->changed.wait(lock, [&] { return state_->running == 0; });
}

WorkPool& WorkPool::shared() {
  // Never destroyed: detached threads (a job, a scan still running at exit) may still use it.
  static WorkPool* pool = [] {
    const unsigned processors = std::thread::hardware_concurrency();
    return new WorkPool(processors > 1 ? processors - 1 : 1);
  }();
  return *pool;
}

std::error_code WorkPool::start_std_thread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    return e.code();
  }
  return {};
}

unsigned WorkPool::concurrency() const {
  std::lock_guard lock(state_->mutex);
  return state_->running + 1;
}

void WorkPool::top_up() {
  std::unique_lock lock(state_->mutex);
  if (state_->running >= state_->wanted || std::chrono::steady_clock::now() < state_->retry_at) return;
  while (!state_->stopping && state_->running < state_->wanted) {
    ++state_->running;  // counted first: a worker that starts and ends at once counts down
    lock.unlock();
    const std::error_code failed = state_->starter([s = state_] { State::work(s); });
    lock.lock();
    if (failed) {
      --state_->running;
      state_->retry_at = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      return;
    }
  }
}

TaskGroup::TaskGroup(WorkPool& pool) : pool_(pool) { pool_.top_up(); }

TaskGroup::~TaskGroup() {
  try {
    wait();
  } catch (...) {
    // A failure not asked for by `wait` has no one to hear it.
  }
}

void TaskGroup::run(std::function<void()> job) {
  auto& s = *pool_.state_;
  std::lock_guard lock(s.mutex);
  s.jobs.push_back({std::move(job), this});
  ++pending_;
  s.changed.notify_one();
}

void TaskGroup::wait() {
  auto& s = *pool_.state_;
  std::unique_lock lock(s.mutex);
  while (pending_ > 0) {
    if (!s.jobs.empty()) s.run_one(lock);
    else s.changed.wait(lock);
  }
  // A wake-up meant for a queued job may have come here: it goes on to someone who takes it.
  if (!s.jobs.empty()) s.changed.notify_one();
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

}  // namespace quorvel

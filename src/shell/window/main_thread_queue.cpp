// One idle source at a time drains the whole queue, so a burst of replies costs one wake-up.
#include "shell/window/main_thread_queue.h"

#include <glib.h>

namespace quorvel {

std::shared_ptr<MainThreadQueue> MainThreadQueue::create() {
  return std::shared_ptr<MainThreadQueue>(new MainThreadQueue());
}

void MainThreadQueue::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    pending_.push_back(std::move(work));
    if (scheduled_) return;
    scheduled_ = true;
  }
  // Default priority: replies and events must not wait behind redraws.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::shared_ptr<MainThreadQueue>*>(data))->run_batch();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<MainThreadQueue>(shared_from_this()),
      [](gpointer data) { delete static_cast<std::shared_ptr<MainThreadQueue>*>(data); });
}

void MainThreadQueue::run_batch() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(pending_);
    scheduled_ = false;
    if (closed_) return;
  }
  for (auto& work : batch) work();
}

void MainThreadQueue::close() {
  std::deque<std::function<void()>> dropped;  // destroyed unlocked: its work may post again
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(pending_);
}

}  // namespace quorvel

// A drain is scheduled when the first event arrives into an empty batch: at once on the next
// idle turn when the previous drain is a frame old, else by a timeout for the rest of the frame.
#include "shell/window/event_batch.h"

#include <glib.h>

namespace quorvel {

std::chrono::milliseconds next_drain_delay(std::chrono::steady_clock::time_point last_drain,
                                           std::chrono::steady_clock::time_point now,
                                           std::chrono::milliseconds frame) {
  auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_drain);
  if (now < last_drain || since >= frame) return std::chrono::milliseconds{0};
  return frame - since;
}

std::shared_ptr<EventBatch> EventBatch::create(std::function<void(std::string)> evaluate) {
  return std::shared_ptr<EventBatch>(new EventBatch(std::move(evaluate)));
}

void EventBatch::add(std::string script) {
  std::chrono::milliseconds delay;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    pending_ += script;
    appended_ += script.size();
    if (scheduled_) return;
    scheduled_ = true;
    delay = next_drain_delay(last_drain_, std::chrono::steady_clock::now(), frame);
  }
  schedule(delay);
}

void EventBatch::schedule(std::chrono::milliseconds delay) {
  auto run = [](gpointer data) -> gboolean {
    (*static_cast<std::shared_ptr<EventBatch>*>(data))->drain();
    return G_SOURCE_REMOVE;
  };
  auto* self = new std::shared_ptr<EventBatch>(shared_from_this());
  auto release = [](gpointer data) { delete static_cast<std::shared_ptr<EventBatch>*>(data); };
  // Default priority: events must not wait behind redraws once their frame has come.
  if (delay.count() == 0)
    g_idle_add_full(G_PRIORITY_DEFAULT, run, self, release);
  else
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run, self, release);
}

void EventBatch::drain() {
  std::string scripts;
  {
    std::lock_guard lock(mutex_);
    scheduled_ = false;
    last_drain_ = std::chrono::steady_clock::now();
    if (closed_) return;
    scripts.swap(pending_);
    taken_ = appended_;
  }
  if (!scripts.empty()) evaluate_(std::move(scripts));
}

std::uint64_t EventBatch::mark() {
  std::lock_guard lock(mutex_);
  return appended_;
}

void EventBatch::flush(std::uint64_t mark) {
  std::string scripts;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || mark <= taken_) return;
    auto count = static_cast<std::size_t>(mark - taken_);
    scripts = pending_.substr(0, count);
    pending_.erase(0, count);
    taken_ = mark;
  }
  evaluate_(std::move(scripts));
}

void EventBatch::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  pending_.clear();
}

}  // namespace quorvel

// A drain is scheduled when the first event arrives into an empty batch: at once on the next
// idle turn when the previous drain is a frame old, else by a timeout for the rest of the frame;
// a drain that leaves pieces behind schedules the next one a frame later.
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

std::shared_ptr<EventBatch> EventBatch::create(std::function<void(std::string)> evaluate, std::size_t drain_bytes) {
  return std::shared_ptr<EventBatch>(new EventBatch(std::move(evaluate), drain_bytes));
}

void EventBatch::add(std::string piece) {
  std::chrono::milliseconds delay;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    appended_ += piece.size();
    pending_.push_back(std::move(piece));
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

template <typename More>
std::string EventBatch::take(More more) {
  std::size_t size = 0;
  std::size_t count = 0;
  while (count < pending_.size() && more(size, pending_[count])) size += pending_[count++].size();
  std::string joined;
  joined.reserve(size);
  for (std::size_t i = 0; i < count; ++i) joined += pending_[i];
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
  taken_ += size;
  return joined;
}

void EventBatch::drain() {
  std::string pieces;
  bool rest = false;
  {
    std::lock_guard lock(mutex_);
    scheduled_ = false;
    last_drain_ = std::chrono::steady_clock::now();
    if (closed_) return;
    pieces = take([this](std::size_t size, const std::string& next) {
      return size == 0 || size + next.size() <= drain_bytes_;
    });
    rest = !pending_.empty();
    scheduled_ = rest;
  }
  if (rest) schedule(frame);
  if (!pieces.empty()) evaluate_(std::move(pieces));
}

std::uint64_t EventBatch::mark() {
  std::lock_guard lock(mutex_);
  return appended_;
}

void EventBatch::flush(std::uint64_t mark) {
  std::string pieces;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || mark <= taken_) return;
    pieces = take([this, mark](std::size_t size, const std::string&) { return taken_ + size < mark; });
  }
  evaluate_(std::move(pieces));
}

void EventBatch::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  pending_.clear();
}

}  // namespace quorvel

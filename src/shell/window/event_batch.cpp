// A drain is scheduled when events are queued, no drain is scheduled and the page has run the
// last one: at once on the next idle turn when the previous drain is a frame old, else by a
// timeout for the rest of the frame.
#include "shell/window/event_batch.h"

#include <glib.h>

#include <utility>

namespace quorvel {

std::chrono::milliseconds next_drain_delay(std::chrono::steady_clock::time_point last_drain,
                                           std::chrono::steady_clock::time_point now,
                                           std::chrono::milliseconds frame) {
  auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_drain);
  if (now < last_drain || since >= frame) return std::chrono::milliseconds{0};
  return frame - since;
}

std::shared_ptr<EventBatch> EventBatch::create(std::function<void(std::string, Done)> evaluate,
                                               std::function<std::string()> lost_notice, Bounds bounds) {
  return std::shared_ptr<EventBatch>(new EventBatch(std::move(evaluate), std::move(lost_notice), bounds));
}

namespace {

// Runs `fn` on the main loop after `delay` (on the next idle turn when it is 0).
void after(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto run = [](gpointer data) -> gboolean {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
  };
  auto* held = new std::function<void()>(std::move(fn));
  auto release = [](gpointer data) { delete static_cast<std::function<void()>*>(data); };
  // Default priority: events must not wait behind redraws once their frame has come.
  if (delay.count() == 0)
    g_idle_add_full(G_PRIORITY_DEFAULT, run, held, release);
  else
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run, held, release);
}

}  // namespace

void EventBatch::add(std::string piece) {
  std::chrono::milliseconds delay;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if (dropped_) {
      lost_ = true;
      return;
    }
    appended_ += piece.size();
    pending_.push_back(std::move(piece));
    if (!want_drain(delay)) return;
  }
  schedule(delay);
}

bool EventBatch::want_drain(std::chrono::milliseconds& delay) {
  if (closed_ || scheduled_ || in_flight_ || (pending_.empty() && !lost_)) return false;
  scheduled_ = true;
  delay = next_drain_delay(last_drain_, std::chrono::steady_clock::now(), frame);
  return true;
}

void EventBatch::schedule(std::chrono::milliseconds delay) {
  after(delay, [self = shared_from_this()] { self->drain(); });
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
  if (appended_ - taken_ <= bounds_.max_pending) roomy_.notify_all();
  return joined;
}

void EventBatch::drain() {
  std::string pieces;
  std::uint64_t sent = 0;
  {
    std::lock_guard lock(mutex_);
    scheduled_ = false;
    if (closed_ || (pending_.empty() && !lost_)) return;  // a flush may have taken everything meanwhile
    last_drain_ = std::chrono::steady_clock::now();
    if (std::exchange(lost_, false) && lost_notice_) pieces = lost_notice_();
    pieces += take([this](std::size_t size, const std::string& next) {
      return size == 0 || size + next.size() <= bounds_.drain_bytes;
    });
    sent = ++sent_;
    in_flight_ = true;
  }
  std::weak_ptr<EventBatch> weak = shared_from_this();
  // A page that never reports back (gone, or hung) must not hold the events for good.
  after(bounds_.stall, [weak, sent] {
    if (auto self = weak.lock()) self->stalled(sent);
  });
  evaluate_(std::move(pieces), [weak, sent] {
    if (auto self = weak.lock()) self->evaluated(sent);
  });
}

void EventBatch::evaluated(std::uint64_t sent) {
  std::chrono::milliseconds delay;
  {
    std::lock_guard lock(mutex_);
    if (sent != sent_ || !in_flight_) return;  // reported already
    in_flight_ = false;
    dropped_ = false;  // the page runs scripts again: it hears of the loss first
    if (!want_drain(delay)) return;
  }
  schedule(delay);
}

void EventBatch::stalled(std::uint64_t sent) {
  {
    std::lock_guard lock(mutex_);
    if (sent != sent_ || !in_flight_ || dropped_) return;  // run in time
    // The page has taken nothing for the stall: what waits for it, and what comes until it
    // reports this evaluation done, is dropped, and no sender waits for it meanwhile. The
    // evaluation stays in flight, so that a stopped page is not sent more to pile up.
    dropped_ = true;
    if (!pending_.empty()) lost_ = true;
    pending_.clear();
    pending_.shrink_to_fit();
    taken_ = appended_;
  }
  roomy_.notify_all();
}

void EventBatch::wait_for_room() {
  if (g_main_context_is_owner(g_main_context_default())) return;  // the page's events wait for this thread
  std::unique_lock lock(mutex_);
  roomy_.wait_for(lock, 2 * bounds_.stall,
                  [&] { return closed_ || dropped_ || appended_ - taken_ <= bounds_.max_pending; });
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
  // Evaluations run in the order they are sent, so the drain in flight, if any, stays first.
  evaluate_(std::move(pieces), [] {});
}

void EventBatch::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  pending_.clear();
  roomy_.notify_all();
}

}  // namespace quorvel

// The bounded queue between the job's send loop and its workers. A sender that finds it full
// sleeps until the workers have taken half of it, and an idle worker is woken only when there
// is something to take: one wake-up per half queue rather than one per file, which is what a
// rerun of skipped files would otherwise spend its time on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace quorvel {

template <class T>
class CopyQueue {
 public:
  CopyQueue(std::size_t capacity, unsigned receivers) : capacity_(capacity), receivers_(receivers) {}

  // Waits while the queue is full. False, with the item not queued, once no receiver is left.
  bool push(T item) {
    std::unique_lock lock(lock_);
    if (items_.size() >= capacity_) {
      sender_waiting_ = true;
      not_full_.wait(lock, [&] { return receivers_ == 0 || items_.size() <= capacity_ / 2; });
      sender_waiting_ = false;
    }
    if (receivers_ == 0) return false;
    items_.push_back(std::move(item));
    const bool wake = idle_receivers_ > 0;
    lock.unlock();
    if (wake) not_empty_.notify_one();
    return true;
  }

  // The sending end is done: receivers end once the queue is empty.
  void close() {
    {
      std::lock_guard lock(lock_);
      closed_ = true;
    }
    not_empty_.notify_all();
  }

  // The next item; none once the queue is closed and empty.
  std::optional<T> pop() {
    std::unique_lock lock(lock_);
    while (items_.empty() && !closed_) {
      ++idle_receivers_;
      not_empty_.wait(lock);
      --idle_receivers_;
    }
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    const bool wake = sender_waiting_ && items_.size() <= capacity_ / 2;
    lock.unlock();
    if (wake) not_full_.notify_one();
    return item;
  }

  // A receiver ends. The last one drops what is still queued and frees a waiting sender, which
  // then learns that nobody takes its items any more.
  void leave() {
    std::deque<T> dropped;
    {
      std::lock_guard lock(lock_);
      if (--receivers_ != 0) return;
      dropped.swap(items_);
    }
    not_full_.notify_all();
  }

 private:
  const std::size_t capacity_;
  std::mutex lock_;
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  std::deque<T> items_;
  unsigned receivers_;
  unsigned idle_receivers_ = 0;
  bool sender_waiting_ = false;
  bool closed_ = false;
};

}  // namespace quorvel

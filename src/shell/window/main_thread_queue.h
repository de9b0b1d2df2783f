// Work handed to the GTK main thread from any thread, run in the order it was posted.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quorvel {

class MainThreadQueue : public std::enable_shared_from_this<MainThreadQueue> {
 public:
  static std::shared_ptr<MainThreadQueue> create();

  // Safe from any thread; dropped once the queue is closed.
  void post(std::function<void()> work);
  // Main thread: drops what is pending and refuses later work.
  void close();

 private:
  MainThreadQueue() = default;
  void run_batch();

  std::mutex mutex_;
  std::deque<std::function<void()>> pending_;
  bool scheduled_ = false;
  bool closed_ = false;
};

}  // namespace quorvel

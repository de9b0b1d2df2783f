// A reply channel that keeps the one reply for inspection, and a ShellCore to call through.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/invoke.h"

namespace quorvel::test {

class RecordingReply : public ReplyChannel {
 public:
  struct Reply {
    bool ok;
    std::string body;  // JSON text
    nlohmann::json value() const { return nlohmann::json::parse(body); }
  };

  // Waits for the reply (task commands answer from another thread).
  std::optional<Reply> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [&] { return reply_.has_value(); });
    return reply_;
  }
  int deliveries() const {
    std::lock_guard lock(mutex_);
    return deliveries_;
  }

 protected:
  void deliver(bool ok, std::string body) override {
    std::lock_guard lock(mutex_);
    ++deliveries_;
    reply_ = Reply{ok, std::move(body)};
    cv_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Reply> reply_;
  int deliveries_ = 0;
};

}  // namespace quorvel::test

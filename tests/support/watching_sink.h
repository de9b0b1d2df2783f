// A recording sink that tells when a copy job's device wait began, for the tests that bring a
// drive back once the job waits for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

#include "support/recording_sink.h"

namespace quorvel::test {

class WatchingSink : public RecordingSink {
 public:
  void emit(std::string_view event, std::string payload_json) const override {
    {
      std::lock_guard lock(lock_);
      if (payload_json.find(R"("kind":"device_wait")") != std::string::npos) waiting_ = true;
    }
    changed_.notify_all();
    RecordingSink::emit(event, std::move(payload_json));
  }
  // True once a device wait began; false when the job ended first or nothing came in time.
  bool wait_device_wait() const {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, std::chrono::seconds(120), [&] { return waiting_ || ended_; }) && waiting_;
  }
  // The job ended: a test waiting for a device wait stops waiting.
  void end() const {
    {
      std::lock_guard lock(lock_);
      ended_ = true;
    }
    changed_.notify_all();
  }

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  mutable bool waiting_ = false;
  mutable bool ended_ = false;
};

}  // namespace quorvel::test

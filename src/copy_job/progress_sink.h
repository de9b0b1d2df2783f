// The job's progress sink: each event becomes a run-log line, then goes to the page at once.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "copy_job/copy_progress.h"
#include "model/event_sink.h"

namespace quorvel {

class ProgressSink {
 public:
  explicit ProgressSink(const EventSink& app) : app_(app) {}

  // Safe from any thread. The log's lock is held only for the append, never while sending.
  void send(const CopyProgress& event);

  // The run log so far, in append order.
  std::vector<std::string> lines() const;

 private:
  const EventSink& app_;
  mutable std::mutex log_lock_;
  std::deque<std::string> log_;  // grows without moving what it holds: the lock stays short
};

}  // namespace quorvel

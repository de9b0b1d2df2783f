// The job's progress sink: each event becomes a run-log line, then goes to the page.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "copy_job/copy_progress.h"
#include "platform/spin_lock.h"
#include "model/event_sink.h"

namespace quorvel {

class ProgressSink {
 public:
  explicit ProgressSink(const EventSink& app) : app_(app) {}

  // Safe from any thread. Events go out in the order their sends took the queue: one sender at
  // a time hands on everything queued, so workers never wait on each other inside the event
  // path. Every event is handed on before the send that queued it, or the one handing it on,
  // returns.
  void send(const CopyProgress& event);
  // A run-log line that goes with no event.
  void note(std::string line);

  // The run log so far, in append order: as lines, and as one text with a line feed between
  // two lines (names in lines have their control characters escaped, so no line holds one).
  std::vector<std::string> lines() const;
  std::string log_text() const;

 private:
  void append_line(std::string_view line);  // under queue_lock_

  const EventSink& app_;
  mutable SpinLock queue_lock_;
  std::string log_;  // the lines, a line feed between two
  std::vector<std::size_t> line_starts_;
  std::vector<std::string> queued_;
  std::mutex handing_on_;
};

}  // namespace quorvel

// The job's progress sink: each event becomes a run-log line, then goes to the page.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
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
  // two lines (names in lines have their control characters escaped, so no line holds one),
  // whole or handed to `put` in pieces of a few dozen kilobytes.
  std::vector<std::string> lines() const;
  std::string log_text() const;
  void log_pieces(const std::function<void(std::string_view)>& put) const;

 private:
  void append_line(std::string_view line);  // under queue_lock_
  template <class Visit>
  void each_line(const Visit& visit) const;  // under queue_lock_

  const EventSink& app_;
  mutable SpinLock queue_lock_;
  // Each line as the length it shares with the line before and the rest of it (two variable-
  // length numbers, then the rest's bytes): the lines of one folder's files differ in their
  // last few bytes, so a job of many files keeps a fraction of its log's text.
  std::string log_;
  std::string last_line_;
  std::vector<std::string> queued_;
  std::mutex handing_on_;
};

}  // namespace quorvel

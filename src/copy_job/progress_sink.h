// The job's progress sink: each event becomes a run-log line, then goes to the page.
#pragma once

#include <condition_variable>
#include <cstddef>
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
  // The payload bytes that may wait in the queue at once.
  static constexpr std::size_t default_queue_bytes = 1u << 20;
  explicit ProgressSink(const EventSink& app, std::size_t queue_bytes = default_queue_bytes)
      : app_(app), queue_bytes_(queue_bytes) {}

  // Safe from any thread. Events go out in the order their sends took the queue: one sender at
  // a time hands on everything queued, so workers do not wait on each other inside the event
  // path while the host takes the events. Every event is handed on before the send that queued
  // it, or the one handing it on, returns. Memory stays bounded when a reader falls behind: the
  // one handing on waits for room at the host before each piece, and a send that finds the
  // queue full waits until it has been handed on, so the workers pause before their next report.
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
  const std::size_t queue_bytes_;
  mutable SpinLock queue_lock_;
  std::condition_variable_any queue_room_;  // a full queue was handed on
  // Each line as the length it shares with the line before and the rest of it (two variable-
  // length numbers, then the rest's bytes): the lines of one folder's files differ in their
  // last few bytes, so a job of many files keeps a fraction of its log's text.
  std::string log_;
  std::string last_line_;
  std::vector<std::string> queued_;
  std::size_t queued_bytes_ = 0;
  std::mutex handing_on_;
};

}  // namespace quorvel

// Run-log append and event queue, then the queued events handed on by one sender at a time.
#include "copy_job/progress_sink.h"

#include <algorithm>
#include <utility>

namespace quorvel {
namespace {

constexpr std::size_t max_batch = 256;
constexpr std::size_t log_piece = 64 << 10;

std::size_t common_prefix(std::string_view a, std::string_view b) {
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first -
                                  a.begin());
}

// Seven bits a byte, lowest first; the top bit says another byte follows.
void put_number(std::string& out, std::size_t n) {
  for (; n >= 0x80; n >>= 7) out += static_cast<char>((n & 0x7f) | 0x80);
  out += static_cast<char>(n);
}

std::size_t take_number(const std::string& in, std::size_t& at) {
  std::size_t n = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(in[at++]);
    n |= static_cast<std::size_t>(byte & 0x7f) << shift;
    if (!(byte & 0x80)) return n;
  }
}

}  // namespace

void ProgressSink::send(const CopyProgress& event) {
  std::optional<std::string> line = run_log_line(event);
  std::string payload = copy_progress_json(event);
  {
    std::unique_lock lock(queue_lock_);
    // An empty queue takes any event, so one larger than the bound still goes.
    queue_room_.wait(lock, [&] { return queued_.empty() || queued_bytes_ + payload.size() <= queue_bytes_; });
    if (line) append_line(*line);
    queued_bytes_ += payload.size();
    queued_.push_back(std::move(payload));
  }
  std::vector<std::string> batch;
  for (;;) {
    std::unique_lock turn(handing_on_, std::try_to_lock);
    // Whoever holds the turn looks at the queue again after giving it up, so what we queued is
    // handed on by them.
    if (!turn) return;
    for (;;) {
      {
        std::lock_guard lock(queue_lock_);
        batch.swap(queued_);
        queued_bytes_ = 0;
      }
      if (batch.empty()) break;
      queue_room_.notify_all();
      // In bounded pieces, so that no host has to take a whole job's events in one go.
      for (std::size_t from = 0; from < batch.size(); from += max_batch) {
        const std::size_t n = std::min(max_batch, batch.size() - from);
        app_.wait_for_room();
        app_.emit_batch(copy_progress_event, std::span<const std::string>(batch).subspan(from, n));
      }
      batch.clear();
    }
    turn.unlock();
    std::lock_guard lock(queue_lock_);
    if (queued_.empty()) return;
  }
}

void ProgressSink::note(std::string line) {
  std::lock_guard lock(queue_lock_);
  append_line(line);
}

void ProgressSink::append_line(std::string_view line) {
  const std::size_t shared = common_prefix(last_line_, line);
  put_number(log_, shared);
  put_number(log_, line.size() - shared);
  log_.append(line.substr(shared));
  last_line_.assign(line);
}

template <class Visit>
void ProgressSink::each_line(const Visit& visit) const {
  std::string line;
  for (std::size_t at = 0; at < log_.size();) {
    const std::size_t shared = take_number(log_, at);
    const std::size_t rest = take_number(log_, at);
    line.resize(shared);
    line.append(log_, at, rest);
    at += rest;
    visit(std::as_const(line));
  }
}

std::vector<std::string> ProgressSink::lines() const {
  std::lock_guard lock(queue_lock_);
  std::vector<std::string> out;
  each_line([&](const std::string& line) { out.push_back(line); });
  return out;
}

std::string ProgressSink::log_text() const {
  std::string text;
  log_pieces([&](std::string_view piece) { text += piece; });
  return text;
}

void ProgressSink::log_pieces(const std::function<void(std::string_view)>& put) const {
  std::lock_guard lock(queue_lock_);
  std::string piece;
  bool first = true;
  each_line([&](const std::string& line) {
    if (!std::exchange(first, false)) piece += '\n';
    piece += line;
    if (piece.size() >= log_piece) {
      put(piece);
      piece.clear();
    }
  });
  if (!piece.empty()) put(piece);
}

}  // namespace quorvel

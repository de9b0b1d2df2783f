// Write-back by range (sync_file_range), with a whole-file flush where ranges do nothing.
#include "fs/write_back.h"

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quorvel {
namespace {

constexpr long fuse_magic = 0x65735546;

int sync_range(int fd, std::uint64_t offset, std::uint64_t length, unsigned flags) {
  return write_back_call(
      [&] { return ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), flags); });
}

}  // namespace

// The answer is cached for the last fd asked about, and asking about another fd also drops
// unflushed_. A failing fstatfs counts as by range.
bool WriteBack::by_range(int fd) {
  if (fd != known_fd_) {
    struct statfs st {};
    known_fd_ = fd;
    known_by_range_ = ::fstatfs(fd, &st) != 0 || st.f_type != fuse_magic;
    unflushed_ = 0;
  }
  return known_by_range_;
}

int WriteBack::written(int fd, std::uint64_t offset, std::uint64_t length) {
  const int e = start(fd, offset, length);
  if (e) failed_ = true;
  return e;
}

int WriteBack::flush_whole(int fd) {
  unflushed_ = 0;
  auto flush = [&] { return write_back_call([&] { return ::fdatasync(fd); }); };
  return gate_ ? gate_->run(flush) : flush();
}

// With a 4 MiB bound and 1 MiB pieces on a whole-flushed file, the fourth piece brings unflushed_
// to 4 MiB, which is not below the bound, so that piece triggers the flush.
int WriteBack::start(int fd, std::uint64_t offset, std::uint64_t length) {
  if (length == 0) return 0;
  // Nothing more goes on its way while a landing flushes: the flush would wait for it too.
  if (gate_) gate_->pass();
  if (!by_range(fd)) {
    unflushed_ += length;
    return unflushed_ < bound_ ? 0 : flush_whole(fd);
  }
  if (int e = sync_range(fd, offset, length, SYNC_FILE_RANGE_WRITE)) return e;
  pieces_.push_back({fd, offset, length});
  in_flight_ += length;
  const std::uint64_t drive_bound = gate_ ? gate_->in_flight_bound() : 0;
  // A nonzero drive bound can only lower the writer's own bound, never raise it.
  const std::uint64_t bound = drive_bound ? std::min(bound_, drive_bound) : bound_;
  while (in_flight_ > bound)
    if (int e = wait_oldest()) return e;
  return 0;
}

int WriteBack::wait_oldest() {
  // Requires a nonempty queue. The piece is dropped and counted out before its wait, so a failed
  // wait does not leave it queued.
  const Piece p = pieces_.front();
  pieces_.pop_front();
  in_flight_ -= p.length;
  return sync_range(p.fd, p.offset, p.length,
                    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
}

int WriteBack::finish(int fd) {
  int e = 0;
  if (!by_range(fd)) {
    if (unflushed_ > 0) e = flush_whole(fd);
  } else {
    // Waits in queue order, so other files' older pieces are waited for as well until none of fd
    // remains.
    while (!e && std::any_of(pieces_.begin(), pieces_.end(), [&](const Piece& p) { return p.fd == fd; }))
      e = wait_oldest();
  }
  if (e) failed_ = true;
  return e;
}

void WriteBack::forget(int fd) {
  std::erase_if(pieces_, [&](const Piece& p) {
    if (p.fd != fd) return false;
    in_flight_ -= p.length;
    return true;
  });
  // A reused fd number is then asked about afresh.
  if (fd == known_fd_) known_fd_ = -1;
}

}  // namespace quorvel

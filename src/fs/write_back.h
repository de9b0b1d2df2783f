// Data written to a drive but not yet on it, kept small: the write-back of each piece starts as
// soon as it is written, and the writer waits for its oldest pieces whenever more than a bound is
// on its way. Progress then follows the drive, and a flush at the end has little left to do.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <utility>

#include "fs/flush_gate.h"

namespace quorvel {

// How much one writer lets be on its way to the drive before it waits.
inline constexpr std::uint64_t write_back_bound = std::uint64_t{4} << 20;
// A file smaller than this has its write-back left to the landing, which writes many back at once.
inline constexpr std::uint64_t write_back_least = std::uint64_t{64} << 10;
// The pieces a copy is written in when its write-back is bounded.
inline constexpr std::size_t write_back_piece = std::size_t{1} << 20;

// The errno of a call that writes data back (fsync, fdatasync, syncfs, sync_file_range's wait)
// as the copy reports it: a drive that failed the writes while its file system stays mounted
// (a pulled stick's ext4) answers these calls with EINVAL, which here can only mean that: the
// call and its arguments are valid. It is an I/O error.
constexpr int write_back_error(int err) { return err == EINVAL ? EIO : err; }

// Runs such a call (`call()` returns 0 or -1 with errno), again while interrupted. 0 or the
// errno as above.
template <class Call>
[[nodiscard]] int write_back_call(Call call) {
  while (call() != 0)
    if (errno != EINTR) return write_back_error(errno);
  return 0;
}

class WriteBack {
 public:
  explicit WriteBack(std::uint64_t bound = write_back_bound, FlushGate* gate = nullptr) : bound_(bound), gate_(gate) {}
  WriteBack(const WriteBack&) = delete;
  WriteBack& operator=(const WriteBack&) = delete;

  // The `length` bytes at `offset` of the open file `fd` were just written: their write-back
  // starts, and while more than the bound is on its way the oldest pieces are waited for. A file
  // system that writes back nothing by range (FUSE, whose driver writes through to its device)
  // has its file flushed whole instead, once a bound's worth was written to it, through the
  // drive's gate when there is one (such a flush syncs the whole device). 0 or the errno of a
  // write-back that failed.
  [[nodiscard]] int written(int fd, std::uint64_t offset, std::uint64_t length);

  // The whole of `fd`, written, is on the drive before the writer goes on: its pieces on their
  // way are waited for (by range), or the file is flushed (a file system that writes back nothing
  // by range). A writer then never has more than its bound on the way, also across files, and a
  // landing has only what its files' writers left (small files) to write back. 0 or the errno.
  [[nodiscard]] int finish(int fd);

  // Forgets the pieces of `fd`, which is about to be closed.
  void forget(int fd);

  // The bytes whose write-back was started and not yet waited for.
  std::uint64_t in_flight() const { return in_flight_; }

  // Whether `written` failed since the last call: such an error may be another file's, since a
  // drive reports a failed write-back to whichever flush comes next.
  [[nodiscard]] bool take_failure() { return std::exchange(failed_, false); }

 private:
  struct Piece {
    int fd;
    std::uint64_t offset;
    std::uint64_t length;
  };
  [[nodiscard]] int wait_oldest();
  [[nodiscard]] int flush_whole(int fd);
  [[nodiscard]] int start(int fd, std::uint64_t offset, std::uint64_t length);
  bool by_range(int fd);

  std::uint64_t bound_;
  FlushGate* gate_;
  std::deque<Piece> pieces_;
  std::uint64_t in_flight_ = 0;
  int known_fd_ = -1;  // the last file asked about, and whether its pieces can be written back by range
  bool known_by_range_ = true;
  std::uint64_t unflushed_ = 0;  // bytes written to a file that is flushed whole
  bool failed_ = false;
};

}  // namespace quorvel

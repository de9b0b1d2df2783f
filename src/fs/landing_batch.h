// Copies whose data is complete in their temporaries, put in place together once that data is
// on the drive: the data of every held temporary is written back first, then each is renamed
// over its name, then the new names are written back. Whatever moment the drive goes away, a
// file at its final name is complete; the rest are temporaries that the next copy writes over.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fs/folder_handle.h"
#include "fs/replace_file.h"
#include "fs/write_back.h"

namespace quorvel {

class HeldFolder;

// When a batch is full: bytes, files (each keeps two handles open until it lands), or the time
// since its first copy was held, so that on a slow drive the files land as the drive takes them.
struct LandingLimits {
  std::uint64_t bytes = std::uint64_t{32} << 20;
  std::size_t files = 256;
  std::chrono::milliseconds age{500};
};

class LandingBatch {
 public:
  LandingBatch() = default;
  explicit LandingBatch(LandingLimits limits) : limits_(limits) {}
  LandingBatch(const LandingBatch&) = delete;
  LandingBatch& operator=(const LandingBatch&) = delete;

  // The write-back of the data written for this batch's copies.
  WriteBack& write_back() { return write_back_; }

  // Called with the folder handle a copy is about to be made below, before its data is written:
  // the file system's write-back errors are watched from the first such call on (until
  // `unwatch`), so that one met before the batch lands fails it.
  void watch(int folder);
  void unwatch() { watched_.reset(); }

  // Takes a temporary whose data is complete; `tag` names it for the caller.
  void hold(std::unique_ptr<TempFile> temp, std::uint64_t bytes, std::size_t tag);
  bool empty() const { return held_.empty(); }
  bool full() const;

  // One held copy after landing: 0 when it is at its name and on the drive, else the errno.
  struct Landed {
    std::size_t tag;
    std::uint64_t bytes;
    int error;
  };
  // Lands every held copy, in the order held, and empties the batch. A write-back that fails, or
  // a held folder (`held`, when given) whose path no longer leads to it, lands none of them:
  // each carries that error (ENODEV for the folder). The write-back bound keeps the wait short.
  std::vector<Landed> land(const HeldFolder* held);

  // Drops every held copy (its temporary removed) and empties the batch; their tags, in order.
  std::vector<std::size_t> abandon();

 private:
  struct Held {
    std::unique_ptr<TempFile> temp;
    std::uint64_t bytes;
    std::size_t tag;
  };
  std::vector<Landed> all_failed(int error);
  int write_back_all();
  int write_back_names(const std::vector<int>& folders, int last_renamed);
  void clear();

  LandingLimits limits_;
  WriteBack write_back_;
  Fd watched_;                 // the file system's, opened for syncfs; none when unwatched
  bool whole_drive_ = true;    // syncfs writes back the watched file system whole (not FUSE)
  std::vector<Held> held_;
  std::uint64_t held_bytes_ = 0;
  std::chrono::steady_clock::time_point first_held_{};
};

}  // namespace quorvel

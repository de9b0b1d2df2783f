// Copies whose data is complete in their temporaries, put in place together once that data is
// on the drive: the data of every held temporary is flushed first, then each is renamed over its
// name, then the new names are written back. Whatever moment the drive goes away, a file at its
// final name is complete; the rest are temporaries that the next copy writes over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fs/replace_file.h"
#include "fs/write_back.h"

namespace quorvel {

class HeldFolder;

// When a batch is full: bytes, or files (each keeps two handles open until it lands).
struct LandingLimits {
  std::uint64_t bytes = std::uint64_t{8} << 20;
  std::size_t files = 64;
};

class LandingBatch {
 public:
  LandingBatch() = default;
  explicit LandingBatch(LandingLimits limits) : limits_(limits) {}
  LandingBatch(const LandingBatch&) = delete;
  LandingBatch& operator=(const LandingBatch&) = delete;

  // The write-back of the data written for this batch's copies.
  WriteBack& write_back() { return write_back_; }

  // Takes a temporary whose data is complete; `tag` names it for the caller.
  void hold(std::unique_ptr<TempFile> temp, std::uint64_t bytes, std::size_t tag);
  bool empty() const { return held_.empty(); }
  bool full() const { return held_bytes_ >= limits_.bytes || held_.size() >= limits_.files; }

  // One held copy after landing: 0 when it is at its name and on the drive, else the errno.
  struct Landed {
    std::size_t tag;
    std::uint64_t bytes;
    int error;
  };
  // Lands every held copy, in the order held, and empties the batch. A flush that fails, or a
  // held folder (`held`, when given) whose path no longer leads to it, lands none of them: each
  // carries that error (ENODEV for the folder). The write-back bound keeps the wait short.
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

  LandingLimits limits_;
  WriteBack write_back_;
  std::vector<Held> held_;
  std::uint64_t held_bytes_ = 0;
};

}  // namespace quorvel

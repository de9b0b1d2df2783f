// Destinations being copied right now: a plan may name one destination twice, and two workers
// must never copy onto the same file at once. One slot per worker, so that a claim costs no
// allocation.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel {

class DestinationClaims {
 public:
  explicit DestinationClaims(unsigned workers) : slots_(workers, nullptr) {}

  // Waits while another worker holds a claim on the same text, then holds `key` in the
  // worker's slot until the guard ends; `key` must outlive the guard.
  class Guard {
   public:
    Guard(DestinationClaims& claims, unsigned worker, const std::string& key);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    DestinationClaims& claims_;
    unsigned worker_;
  };

 private:
  bool held_by_other(unsigned worker, const std::string& key) const;

  std::mutex lock_;
  std::condition_variable released_;
  std::vector<const std::string*> slots_;
  unsigned waiting_ = 0;
};

}  // namespace quorvel

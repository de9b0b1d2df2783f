// Destinations being copied right now: a plan may name one destination twice, and two workers
// must never copy onto the same file at once.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_set>

namespace quorvel {

class DestinationClaims {
 public:
  // Waits while another worker holds `key`, then holds it until the guard ends.
  class Guard {
   public:
    Guard(DestinationClaims& claims, std::string key);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    DestinationClaims& claims_;
    std::string key_;
  };

 private:
  std::mutex lock_;
  std::condition_variable released_;
  std::unordered_set<std::string> busy_;
};

}  // namespace quorvel

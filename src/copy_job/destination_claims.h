// Destinations being copied right now: a plan may name one destination twice, and two workers
// must never copy onto the same file at once. Claims are spread over stripes by the text's
// hash, each with its own lock and one place per worker, so that workers on different files
// rarely meet on a lock and a claim costs no allocation.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel {

class DestinationClaims {
  struct alignas(64) Stripe {  // one cache line or more each: workers on other stripes never meet
    std::mutex lock;
    std::condition_variable released;
    std::vector<const std::string*> held;  // one place per worker
    unsigned waiting = 0;
  };

 public:
  explicit DestinationClaims(unsigned workers);

  // Waits while another worker holds a claim on the same text, then holds `key` until the
  // guard ends; `key` must outlive the guard. `worker` is the claimant's own index.
  class Guard {
   public:
    Guard(DestinationClaims& claims, unsigned worker, const std::string& key);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    Stripe& stripe_;
    unsigned worker_;
  };

 private:
  static constexpr std::size_t stripe_count = 64;
  std::unique_ptr<Stripe[]> stripes_;
};

}  // namespace quorvel

// Claim and release of destinations under copy.
#include "copy_job/destination_claims.h"

namespace quorvel {

DestinationClaims::Guard::Guard(DestinationClaims& claims, std::string key) : claims_(claims), key_(std::move(key)) {
  std::unique_lock lock(claims_.lock_);
  claims_.released_.wait(lock, [&] { return !claims_.busy_.contains(key_); });
  claims_.busy_.insert(key_);
}

DestinationClaims::Guard::~Guard() {
  {
    std::lock_guard lock(claims_.lock_);
    claims_.busy_.erase(key_);
  }
  claims_.released_.notify_all();
}

}  // namespace quorvel

// Claim and release of destinations under copy.
#include "copy_job/destination_claims.h"

namespace quorvel {

bool DestinationClaims::held_by_other(unsigned worker, const std::string& key) const {
  for (unsigned i = 0; i < slots_.size(); ++i)
    if (i != worker && slots_[i] && *slots_[i] == key) return true;
  return false;
}

DestinationClaims::Guard::Guard(DestinationClaims& claims, unsigned worker, const std::string& key)
    : claims_(claims), worker_(worker) {
  std::unique_lock lock(claims_.lock_);
  if (claims_.held_by_other(worker, key)) {
    ++claims_.waiting_;
    claims_.released_.wait(lock, [&] { return !claims_.held_by_other(worker, key); });
    --claims_.waiting_;
  }
  claims_.slots_[worker] = &key;
}

DestinationClaims::Guard::~Guard() {
  bool wake = false;
  {
    std::lock_guard lock(claims_.lock_);
    claims_.slots_[worker_] = nullptr;
    wake = claims_.waiting_ > 0;
  }
  if (wake) claims_.released_.notify_all();
}

}  // namespace quorvel

// Claim and release of destinations under copy.
#include "copy_job/destination_claims.h"

#include <functional>

namespace quorvel {
namespace {

template <class Stripe>
bool held_by_other(const Stripe& s, unsigned worker, const std::string& key) {
  // This compares the texts pointed to, so two workers with separate strings for one destination
  // still meet; the caller's own place is passed over.
  for (unsigned i = 0; i < s.held.size(); ++i)
    if (i != worker && s.held[i] && *s.held[i] == key) return true;
  return false;
}

}  // namespace

DestinationClaims::DestinationClaims(unsigned workers) : stripes_(std::make_unique<Stripe[]>(stripe_count)) {
  for (std::size_t i = 0; i < stripe_count; ++i) stripes_[i].held.assign(workers, nullptr);
}

DestinationClaims::Guard::Guard(DestinationClaims& claims, unsigned worker, const std::string& key)
    : stripe_(claims.stripes_[std::hash<std::string>{}(key) % stripe_count]), worker_(worker) {
  std::unique_lock lock(stripe_.lock);
  if (held_by_other(stripe_, worker, key)) {
    ++stripe_.waiting;
    // notify_all also wakes waiters for other keys on this stripe, so each waiter checks its own
    // key again.
    stripe_.released.wait(lock, [&] { return !held_by_other(stripe_, worker, key); });
    --stripe_.waiting;
  }
  stripe_.held[worker] = &key;
}

DestinationClaims::Guard::~Guard() {
  bool wake = false;
  {
    std::lock_guard lock(stripe_.lock);
    stripe_.held[worker_] = nullptr;
    // Waiters are notified only when there are some, and only after the lock is released.
    wake = stripe_.waiting > 0;
  }
  if (wake) stripe_.released.notify_all();
}

}  // namespace quorvel

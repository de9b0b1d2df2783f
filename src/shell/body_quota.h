// The bytes that request bodies may hold at once: each body being read reserves its share and
// gives it back when the reservation is dropped, so that many large bodies at once get 503
// instead of the host's memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace quorvel {

// A share of the quota; given back when dropped or released.
class BodyReservation {
 public:
  BodyReservation() = default;
  BodyReservation(std::shared_ptr<std::atomic<std::size_t>> pool, std::size_t n) : pool_(std::move(pool)), n_(n) {}
  BodyReservation(BodyReservation&& o) noexcept : pool_(std::move(o.pool_)), n_(std::exchange(o.n_, 0)) {}
  BodyReservation& operator=(BodyReservation&& o) noexcept {
    release();
    pool_ = std::move(o.pool_);
    n_ = std::exchange(o.n_, 0);
    return *this;
  }
  ~BodyReservation() { release(); }
  void release() {
    if (pool_ && n_) pool_->fetch_sub(n_);
    n_ = 0;
  }

 private:
  std::shared_ptr<std::atomic<std::size_t>> pool_;
  std::size_t n_ = 0;
};

class BodyQuota {
 public:
  explicit BodyQuota(std::size_t limit) : limit_(limit) {}
  // A reservation of `n` bytes, or none when it would take the held bytes over the limit.
  std::optional<BodyReservation> reserve(std::size_t n) {
    if (held_->fetch_add(n) + n > limit_) {
      held_->fetch_sub(n);
      return std::nullopt;
    }
    return BodyReservation(held_, n);
  }

 private:
  // Shared with the reservations, which may outlive the host inside a network context that a
  // late reply still holds.
  std::shared_ptr<std::atomic<std::size_t>> held_ = std::make_shared<std::atomic<std::size_t>>(0);
  std::size_t limit_;
};

}  // namespace quorvel

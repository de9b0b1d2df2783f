// The spin lock excludes: counts kept under it by many threads add up, and a held lock is not
// taken again.
#include "platform/spin_lock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

TEST(SpinLock, OneHolderAtATime) {
  SpinLock lock;
  std::uint64_t count = 0;  // a plain counter: lost updates show when two hold the lock at once
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 100000; ++i) {
          std::lock_guard hold(lock);
          count = count + 1;
        }
      });
  }
  EXPECT_EQ(count, 800000u);
  ASSERT_TRUE(lock.try_lock());
  EXPECT_FALSE(lock.try_lock());
  lock.unlock();
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

}  // namespace
}  // namespace quorvel

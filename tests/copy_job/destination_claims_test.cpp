// Claims on destinations under copy: another worker's claim on the same destination waits for
// the release; claims on other destinations do not wait at all.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "copy_job/destination_claims.h"

namespace quorvel {
namespace {

TEST(DestinationClaims, SameDestinationWaitsForTheReleaseOthersDoNot) {
  DestinationClaims claims(3);
  const std::string a = "/dst/a", also_a = "/dst/a", b = "/dst/b";
  std::atomic<bool> released{false};
  std::atomic<bool> second_saw_release{false};
  std::latch other_claimed(1);
  std::thread same;
  {
    DestinationClaims::Guard first(claims, 0, a);
    // A claim on another destination goes through while the first is held.
    std::thread other([&] {
      DestinationClaims::Guard g(claims, 1, b);
      other_claimed.count_down();
    });
    other_claimed.wait();
    other.join();
    same = std::thread([&] {
      DestinationClaims::Guard g(claims, 2, also_a);
      second_saw_release = released.load();
    });
    released = true;
  }
  same.join();
  EXPECT_TRUE(second_saw_release);
  // Released slots take new claims, also in the slot that held the first.
  DestinationClaims::Guard again(claims, 0, also_a);
  const std::string c = "/dst/c";
  DestinationClaims::Guard next(claims, 1, c);
}

}  // namespace
}  // namespace quorvel

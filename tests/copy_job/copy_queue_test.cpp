// The queue between the send loop and the workers: items in order, the end once closed and
// empty, and a sender that is never left waiting when the last worker is gone.
#include <gtest/gtest.h>

#include <thread>

#include "copy_job/copy_queue.h"

namespace quorvel {
namespace {

TEST(CopyQueue, GivesItemsInOrderThenEndsOnceClosedAndEmpty) {
  CopyQueue<int> q(4, 2);
  std::vector<int> taken;
  std::thread worker([&] {
    while (auto item = q.pop()) taken.push_back(*item);
  });
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(q.push(i));  // far more than the queue holds
  q.close();
  worker.join();
  std::vector<int> expected(100);
  for (int i = 0; i < 100; ++i) expected[i] = i;
  EXPECT_EQ(taken, expected);
  EXPECT_FALSE(q.pop().has_value());
}

TEST(CopyQueue, LastReceiverLeavingFreesAFullQueuesSender) {
  CopyQueue<int> q(4, 2);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(q.push(i));
  bool pushed = true;
  std::thread sender([&] { pushed = q.push(99); });  // full: waits for the workers
  q.leave();
  q.leave();  // the last one: nobody takes items any more
  sender.join();
  EXPECT_FALSE(pushed);
  EXPECT_FALSE(q.push(100));
}

}  // namespace
}  // namespace quorvel

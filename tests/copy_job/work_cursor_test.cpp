// Handing the plan's copies out: every item to exactly one taker, each taker's items in plan
// order, and nothing after a stop.
#include "copy_job/work_cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

TEST(WorkCursor, EveryItemOnceEachTakersInOrder) {
  std::vector<int> items(50000);
  for (int i = 0; i < 50000; ++i) items[i] = i;
  WorkCursor<int> cursor(items);
  std::vector<std::vector<int>> taken(6);
  {
    std::vector<std::jthread> takers;
    for (auto& mine : taken)
      takers.emplace_back([&] {
        while (const int* item = cursor.take()) mine.push_back(*item);
      });
  }
  std::vector<int> seen(items.size(), 0);
  for (const auto& mine : taken) {
    EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
    for (int i : mine) ++seen[i];
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 50000);
  EXPECT_EQ(cursor.take(), nullptr);
}

TEST(WorkCursor, NothingIsHandedOutAfterAStop) {
  const std::vector<int> items{1, 2, 3};
  WorkCursor<int> cursor(items);
  ASSERT_NE(cursor.take(), nullptr);
  cursor.stop();
  EXPECT_EQ(cursor.take(), nullptr);
}

}  // namespace
}  // namespace quorvel

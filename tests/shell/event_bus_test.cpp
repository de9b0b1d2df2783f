// Event fan-out: a batch reaches batch subscribers in one call and single-event subscribers one
// payload at a time, in order; subscribers may unsubscribe and publish from inside a call.
#include "shell/event_bus.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(EventBus, BatchesGoWholeToBatchSubscribersAndOneByOneToTheOthers) {
  EventBus bus;
  std::vector<std::vector<std::string>> batches;
  std::vector<std::string> singles;
  bus.subscribe_batches([&](const std::string& event, std::span<const std::string> payloads) {
    batches.emplace_back(payloads.begin(), payloads.end());
    batches.back().insert(batches.back().begin(), event);
  });
  bus.subscribe([&](const std::string& event, const std::string& payload) { singles.push_back(event + " " + payload); });
  const std::vector<std::string> three{"1", "2", "3"};
  bus.publish_batch("e", three);
  bus.publish("f", "4");
  bus.publish_batch("g", {});
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{"e", "1", "2", "3"}, {"f", "4"}}));
  EXPECT_EQ(singles, (std::vector<std::string>{"e 1", "e 2", "e 3", "f 4"}));
}

TEST(EventBus, SubscribersMayUnsubscribeAndPublishFromInsideACall) {
  EventBus bus;
  int first = 0, second = 0;
  std::uint64_t id = 0;
  id = bus.subscribe([&](const std::string& event, const std::string&) {
    ++first;
    bus.unsubscribe(id);
    if (event == "outer") bus.publish("inner", "x");
  });
  bus.subscribe([&](const std::string&, const std::string&) { ++second; });
  bus.publish("outer", "x");
  bus.publish("later", "x");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 3);  // outer, inner (published from inside), later
}

}  // namespace
}  // namespace quorvel

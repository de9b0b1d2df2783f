// The streams' journal: every open stream gets every event in id order; a stream that connects
// again with the last id it saw gets exactly what it missed while that is kept, and the lost
// message (with the newest id) once it is not, or when the id is another run's.
#include "shell/event_journal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/event_bus.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back("{\"n\":" + std::to_string(i) + "}");
  return out;
}

// The ids and payload numbers of frames in order, as "id:n", and "lost@id" for the lost message.
std::vector<std::string> read_frames(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\n\n", at);
    std::string frame = text.substr(at, end - at);
    at = end + 2;
    const std::string id = frame.substr(4, frame.find('\n') - 4);
    if (frame.find("event: " + std::string(events_lost_event) + "\n") != std::string::npos) {
      EXPECT_NE(frame.find("\ndata: {}"), std::string::npos) << frame;
      out.push_back("lost@" + id);
      continue;
    }
    const std::size_t n = frame.find("\"n\":");
    out.push_back(id + ":" + frame.substr(n + 4, frame.find('}', n) - n - 4));
  }
  return out;
}

std::vector<std::string> ids(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(std::to_string(i) + ":" + std::to_string(i));
  return out;
}

struct Reader {
  std::shared_ptr<StreamBacklog> backlog = std::make_shared<StreamBacklog>(1 << 20, 1 << 22);
  int wakes = 0;
  std::uint64_t join(EventJournal& j, std::optional<std::uint64_t> last_seen) {
    return j.join(backlog, [this] { ++wakes; }, last_seen);
  }
};

TEST(EventJournal, EveryOpenStreamGetsEveryEventInIdOrder) {
  EventJournal journal(1 << 20, 1s);
  Reader a, b;
  journal.join(a.backlog, [&a] { ++a.wakes; }, std::nullopt);
  journal.publish("copy://progress", numbered(1, 3));
  const auto key_b = b.join(journal, std::nullopt);  // a fresh stream: from now on
  journal.publish("copy://progress", numbered(4, 5));
  EXPECT_EQ(read_frames(a.backlog->take()), ids(1, 5));
  EXPECT_EQ(a.wakes, 1);  // one write asked for while the first was not taken
  EXPECT_EQ(read_frames(b.backlog->take()), ids(4, 5));
  journal.leave(key_b);
  journal.publish("copy://progress", numbered(6, 6));
  EXPECT_EQ(b.backlog->take(), "");
  EXPECT_EQ(read_frames(a.backlog->take()), ids(6, 6));
}

TEST(EventJournal, AStreamThatConnectsAgainGetsWhatItMissedOrTheLostMessage) {
  // About 44 bytes a frame: of 534 bytes, keeping 360 drops the first publish.
  EventJournal journal(360, 1s);
  journal.publish("copy://progress", numbered(1, 4));
  journal.publish("copy://progress", numbered(5, 9));
  journal.publish("copy://progress", numbered(10, 12));
  struct Case {
    std::optional<std::uint64_t> last_seen;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases = {
      {7, ids(8, 12)},             // inside a publish: from the next id on
      {4, ids(5, 12)},             // at a publish's edge
      {12, {}},                    // seen everything
      {std::nullopt, {}},          // a first connection gets what comes from now on
      {1, {"lost@12"}},            // the first publish is no longer kept
      {0, {"lost@12"}},
      {40, {"lost@12"}},           // an id this run never gave
  };
  for (const auto& c : cases) {
    Reader r;
    journal.leave(r.join(journal, c.last_seen));
    EXPECT_EQ(read_frames(r.backlog->take()), c.expected) << (c.last_seen ? *c.last_seen : -1);
    EXPECT_EQ(r.wakes, c.expected.empty() ? 0 : 1);
  }
}

// A sender waits for every stream's room, and goes on when the stream is dropped.
TEST(EventJournal, SendersWaitForTheStreamsRoom) {
  EventJournal journal(1 << 20, 60s);
  EventBus bus;
  bus.subscribe_batches([&](const std::string& e, std::span<const std::string> p) { journal.publish(e, p); },
                        [&] { journal.wait_for_room(); });
  auto slow = std::make_shared<StreamBacklog>(100, 1 << 20);
  journal.join(slow, [] {}, std::nullopt);
  bus.publish_batch("copy://progress", numbered(1, 10));  // over 400 bytes behind
  std::atomic<bool> through{false};
  std::thread sender([&] {
    bus.wait_for_room();
    through = true;
  });
  std::this_thread::sleep_for(50ms);  // a sender that did not wait would be through by now
  EXPECT_FALSE(through);
  slow->close();
  sender.join();
  EXPECT_TRUE(through);
}

TEST(LastEventId, DecimalDigitsOnly) {
  EXPECT_EQ(last_event_id("0"), 0u);
  EXPECT_EQ(last_event_id("18446744073709551615"), 18446744073709551615u);
  for (const char* bad : {"", " 1", "1 ", "-1", "+1", "1a", "18446744073709551616", "0x10"})
    EXPECT_EQ(last_event_id(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace quorvel

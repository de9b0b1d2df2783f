// The window's event batch: pieces from any thread reach the page in order, all that are
// queued in one evaluation up to the drain size, never two drains in one frame nor while the page
// has not run the last one, a reply's flush stops at its mark, and a page that takes nothing for
// the stall is dropped until it reports back.
#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "shell/window/event_batch.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(EventBatch, DrainWaitsOnlyForTheRestOfTheFrame) {
  const Clock::time_point last{1000ms};
  struct Case {
    Clock::time_point now;
    std::chrono::milliseconds delay;
  };
  for (auto [now, delay] : {Case{last, 16ms}, Case{last + 1ms, 15ms}, Case{last + 15ms, 1ms}, Case{last + 16ms, 0ms},
                            Case{last + 500ms, 0ms}, Case{last - 5ms, 0ms}})
    EXPECT_EQ(next_drain_delay(last, now, 16ms), delay) << (now - last).count();
  EXPECT_EQ(next_drain_delay(Clock::time_point{}, Clock::now(), 16ms), 0ms);  // the first drain: at once
}

// A page that runs each evaluation at once, or, when `holds`, only when the test says so.
struct Recorder {
  explicit Recorder(std::size_t drain_bytes = EventBatch::Bounds{}.drain_bytes, bool holds = false,
                    EventBatch::Bounds bounds = {})
      : batch(EventBatch::create(
            [this, holds](std::string js, EventBatch::Done done) {
              evaluations.push_back(std::move(js));
              times.push_back(Clock::now());
              if (holds) held.push_back(std::move(done));
              else done();
            },
            [] { return std::string("lost;"); }, with_drain(bounds, drain_bytes))) {}
  static EventBatch::Bounds with_drain(EventBatch::Bounds b, std::size_t drain_bytes) {
    b.drain_bytes = drain_bytes;
    return b;
  }
  std::vector<std::string> evaluations;
  std::vector<Clock::time_point> times;
  std::vector<EventBatch::Done> held;
  std::shared_ptr<EventBatch> batch;

  std::string all() const {
    std::string out;
    for (const auto& e : evaluations) out += e;
    return out;
  }
  // Iterates the default main context until `done` or the guard runs out.
  bool run_until(const std::function<bool()>& done) {
    auto guard = Clock::now() + 20s;
    while (!done() && Clock::now() < guard) g_main_context_iteration(nullptr, FALSE), std::this_thread::sleep_for(1ms);
    return done();
  }
};

TEST(EventBatch, EverythingQueuedGoesInOneEvaluationInOrder) {
  Recorder r;
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    std::string js = "e(" + std::to_string(i) + ");\n";
    expected += js;
    r.batch->add(js);
  }
  ASSERT_TRUE(r.run_until([&] { return !r.evaluations.empty(); }));
  auto later = Clock::now() + 100ms;  // nothing else is pending
  r.run_until([&] { return Clock::now() > later; });
  ASSERT_EQ(r.evaluations.size(), 1u);
  EXPECT_EQ(r.evaluations[0], expected);
}

TEST(EventBatch, EventsFromOtherThreadsArriveInOrderAFrameApart) {
  Recorder r;
  constexpr int n = 20000;
  std::thread sender([&] {
    for (int i = 0; i < n; ++i) {
      r.batch->add("e(" + std::to_string(i) + ");\n");
      if (i % 500 == 0) std::this_thread::sleep_for(2ms);  // a sender that keeps coming back
    }
  });
  std::string expected;
  for (int i = 0; i < n; ++i) expected += "e(" + std::to_string(i) + ");\n";
  bool all = r.run_until([&] { return r.all().size() == expected.size(); });
  sender.join();
  ASSERT_TRUE(all);
  EXPECT_EQ(r.all(), expected);
  EXPECT_LT(r.evaluations.size(), static_cast<std::size_t>(n / 10));
  for (std::size_t i = 1; i < r.times.size(); ++i)
    EXPECT_GE(r.times[i] - r.times[i - 1], EventBatch::frame - 1ms) << "drains " << i - 1 << " and " << i;
}

TEST(EventBatch, FlushHandsOverOnlyWhatCameBeforeTheMark) {
  Recorder r;
  r.batch->add("a;");
  r.batch->add("b;");
  auto mark = r.batch->mark();
  r.batch->add("c;");
  r.batch->flush(mark);
  ASSERT_EQ(r.evaluations, std::vector<std::string>{"a;b;"});
  r.batch->flush(mark);  // nothing new before the same mark
  EXPECT_EQ(r.evaluations.size(), 1u);
  ASSERT_TRUE(r.run_until([&] { return r.evaluations.size() == 2; }));
  EXPECT_EQ(r.evaluations[1], "c;");
}

TEST(EventBatch, ADrainTakesWholePiecesUpToItsSizeAndTheRestFollowsAFrameLater) {
  Recorder r(10);
  for (const char* piece : {"aaaa", "bbbb", "cccc", "d", "xxxxxxxxxxxxxxx", "e"}) r.batch->add(piece);
  ASSERT_TRUE(r.run_until([&] { return r.all().size() == 29; }));
  // A piece larger than a drain goes alone; none is ever cut.
  EXPECT_EQ(r.evaluations, (std::vector<std::string>{"aaaabbbb", "ccccd", "xxxxxxxxxxxxxxx", "e"}));
  for (std::size_t i = 1; i < r.times.size(); ++i)
    EXPECT_GE(r.times[i] - r.times[i - 1], EventBatch::frame - 1ms) << "drains " << i - 1 << " and " << i;
}

TEST(EventBatch, FlushTakesAllBeforeTheMarkWhateverTheDrainSize) {
  Recorder r(4);
  for (const char* piece : {"aaaa", "bbbb", "cccc"}) r.batch->add(piece);
  auto mark = r.batch->mark();
  r.batch->add("dddd");
  r.batch->flush(mark);
  ASSERT_EQ(r.evaluations, std::vector<std::string>{"aaaabbbbcccc"});
  ASSERT_TRUE(r.run_until([&] { return r.evaluations.size() == 2; }));
  EXPECT_EQ(r.evaluations[1], "dddd");
}

TEST(EventBatch, TheNextDrainWaitsUntilThePageHasRunTheLast) {
  Recorder r(EventBatch::Bounds{}.drain_bytes, true);
  r.batch->add("a;");
  ASSERT_TRUE(r.run_until([&] { return r.evaluations.size() == 1; }));
  r.batch->add("b;");
  r.batch->add("c;");
  auto later = Clock::now() + 3 * EventBatch::frame;
  r.run_until([&] { return Clock::now() > later; });
  EXPECT_EQ(r.evaluations.size(), 1u) << "sent while the page was busy";
  r.held[0]();
  r.held[0]();  // a second report of the same drain changes nothing
  ASSERT_TRUE(r.run_until([&] { return r.evaluations.size() == 2; }));
  EXPECT_EQ(r.evaluations[1], "b;c;");
  r.batch->add("d;");
  later = Clock::now() + 3 * EventBatch::frame;
  r.run_until([&] { return Clock::now() > later; });
  EXPECT_EQ(r.evaluations.size(), 2u) << "the first drain's late report let the third one go";
  r.held[1]();
  ASSERT_TRUE(r.run_until([&] { return r.evaluations.size() == 3; }));
  EXPECT_EQ(r.evaluations[2], "d;");
}

// A page that takes nothing for the stall is dropped, as a stream that takes nothing is: what
// waited and what comes meanwhile is thrown away, no sender waits for it and nothing more is sent
// to it to pile up; once it reports back, the next evaluation starts with the lost notice alone,
// and what comes after goes as before.
TEST(EventBatch, APageThatTakesNothingForTheStallIsDroppedUntilItReportsBack) {
  Recorder r(EventBatch::Bounds{}.drain_bytes, true, EventBatch::Bounds{.max_pending = 100, .stall = 200ms});
  r.batch->add("a;");
  ASSERT_TRUE(r.run_until([&] { return r.evaluations.size() == 1; }));
  r.batch->add("b;");
  std::atomic<bool> through{false};
  std::thread sender([&] {
    for (int i = 0; i < 500; ++i) {
      r.batch->wait_for_room();
      r.batch->add(std::string(50, 'x'));
    }
    through = true;
  });
  bool went_on = r.run_until([&] { return through.load(); });
  sender.join();
  ASSERT_TRUE(went_on) << "the sender was held by a page that takes nothing";
  auto later = Clock::now() + 3 * EventBatch::frame;
  r.run_until([&] { return Clock::now() > later; });
  EXPECT_EQ(r.evaluations.size(), 1u) << "sent to a page that has not run the last evaluation";
  r.batch->flush(r.batch->mark());  // a reply's flush has nothing of the dropped events either
  EXPECT_EQ(r.evaluations.size(), 1u);

  r.held[0]();
  ASSERT_TRUE(r.run_until([&] { return r.evaluations.size() == 2; }));
  EXPECT_EQ(r.evaluations[1], "lost;");
  r.held[1]();
  r.batch->add("c;");
  ASSERT_TRUE(r.run_until([&] { return r.evaluations.size() == 3; }));
  EXPECT_EQ(r.evaluations[2], "c;");
}

// A page that was slow with nothing waiting for it lost nothing, and is told nothing.
TEST(EventBatch, APageDroppedWithNothingWaitingHearsNoLoss) {
  Recorder r(EventBatch::Bounds{}.drain_bytes, true, EventBatch::Bounds{.stall = 100ms});
  r.batch->add("a;");
  ASSERT_TRUE(r.run_until([&] { return r.evaluations.size() == 1; }));
  auto later = Clock::now() + 300ms;
  r.run_until([&] { return Clock::now() > later; });
  r.held[0]();
  r.batch->add("c;");
  ASSERT_TRUE(r.run_until([&] { return r.evaluations.size() == 2; }));
  EXPECT_EQ(r.evaluations[1], "c;");
}

// A sender on another thread waits while more than the bound waits for the page, and goes on
// once the page has taken it; nothing is lost on the way.
TEST(EventBatch, SendersWaitWhileTooMuchWaitsForThePage) {
  Recorder r(EventBatch::Bounds{}.drain_bytes, true, EventBatch::Bounds{.max_pending = 100});
  std::atomic<int> sent{0};
  std::thread sender([&] {
    for (int i = 0; i < 40; ++i) {
      r.batch->wait_for_room();
      r.batch->add("e(" + std::to_string(i) + ");\n");
      ++sent;
    }
  });
  // With the first evaluation held, the sender stops once over 100 bytes wait.
  ASSERT_TRUE(r.run_until([&] { return r.evaluations.size() == 1; }));
  auto later = Clock::now() + 100ms;
  r.run_until([&] { return Clock::now() > later; });
  EXPECT_LT(sent.load(), 40);
  std::string expected;
  for (int i = 0; i < 40; ++i) expected += "e(" + std::to_string(i) + ");\n";
  ASSERT_TRUE(r.run_until([&] {
    for (auto& done : r.held) done();
    return r.all().size() == expected.size();
  }));
  sender.join();
  EXPECT_EQ(r.all(), expected);
  r.batch->wait_for_room();  // the main thread never waits
}

TEST(EventBatch, AFlushGoesWhileADrainIsInFlight) {
  Recorder r(EventBatch::Bounds{}.drain_bytes, true);
  r.batch->add("a;");
  ASSERT_TRUE(r.run_until([&] { return r.evaluations.size() == 1; }));
  r.batch->add("b;");
  r.batch->flush(r.batch->mark());
  EXPECT_EQ(r.evaluations, (std::vector<std::string>{"a;", "b;"}));
}

TEST(EventBatch, ClosedBatchDropsAndRefuses) {
  Recorder r;
  r.batch->add("a;");
  r.batch->close();
  r.batch->add("b;");
  r.batch->flush(r.batch->mark());
  auto until = Clock::now() + 100ms;
  r.run_until([&] { return Clock::now() > until; });
  EXPECT_TRUE(r.evaluations.empty());
}

}  // namespace
}  // namespace quorvel

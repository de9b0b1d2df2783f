// Device wait: immediate return, return after polls, timeout, cancel, queued second waiter.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "copy_job/device_wait.h"
#include "support/faulty_files.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {
using namespace std::chrono_literals;

// Each test gets fresh src and dst folders watched as roots, so the roots are present unless the
// fake files are told to vanish.
struct WaitFixture : ::testing::Test {
  test::TempDir tmp;
  test::RecordingSink app;
  ProgressSink sink{app};
  test::FaultyFiles files;
  DeviceWatch watch;
  std::atomic<bool> cancel{false};
  DeviceWaitPolicy policy{.timeout = 150ms, .poll_interval = 5ms, .max_waits_per_file = 4};
  WaitFixture() {
    std::filesystem::create_directories(tmp / "src");
    std::filesystem::create_directories(tmp / "dst");
    watch.roots = {source_root(tmp / "src"), destination_root(tmp / "dst", nullptr)};
  }
  std::vector<nlohmann::json> waits() const { return app.payloads(); }
};

// Present roots make the wait return true at once, so events appear only when a root is missing.
TEST_F(WaitFixture, PresentRootsReturnAtOnceWithoutEvent) {
  EXPECT_TRUE(wait_for_device(watch, tmp / "dst/f", policy, cancel, sink, files));
  EXPECT_TRUE(app.events().empty());
}

TEST_F(WaitFixture, DriveBackAfterPollsReturnsTrue) {
  // Three events are expected, one for each of the three checks that find the drive gone, and the
  // first reports a wait of 0 seconds.
  files.vanish(3);  // the first test and two polls find it gone, the third poll finds it
  EXPECT_TRUE(wait_for_device(watch, tmp / "dst/f", policy, cancel, sink, files));
  auto events = waits();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], nlohmann::json::parse(
                           fmt::format(R"({{"kind":"device_wait","path":"{}","waited_s":0}})", (tmp / "dst/f").string())));
  // Each event also becomes a text line in the form "WAIT path :: message".
  EXPECT_EQ(sink.lines()[0], "WAIT " + (tmp / "dst/f").string() + " :: device not ready for 0s");
}

TEST_F(WaitFixture, DriveThatStaysAwayTimesOut) {
  files.vanish(-1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(wait_for_device(watch, tmp / "dst/f", policy, cancel, sink, files));
  // The wait gives up only after the full timeout; with 5 ms polls over 150 ms, at least two
  // events are expected.
  EXPECT_GE(std::chrono::steady_clock::now() - start, policy.timeout);
  EXPECT_GE(waits().size(), 2u);
  for (const auto& e : waits()) EXPECT_EQ(e["kind"], "device_wait");
}

TEST_F(WaitFixture, CancelEndsTheWait) {
  files.vanish(-1);
  // With an hour's timeout only the cancel flag can end this wait, and it is set only after the
  // first event shows the wait has begun.
  policy.timeout = 1h;
  std::thread canceller([&] {
    while (app.events().empty()) std::this_thread::yield();  // the wait has begun
    cancel.store(true);
  });
  EXPECT_FALSE(wait_for_device(watch, tmp / "dst/f", policy, cancel, sink, files));
  canceller.join();
}

TEST_F(WaitFixture, MissingRootCountsAsAbsent) {
  // One root whose paths do not exist makes the whole set absent, while an empty set counts as
  // present.
  watch.roots.push_back(DeviceRoot{tmp / "gone", tmp / "gone"});
  EXPECT_FALSE(device_roots_present(watch, files));
  watch.roots.clear();
  EXPECT_TRUE(device_roots_present(watch, files));
}

TEST_F(WaitFixture, SecondWaiterFindsTheDriveBackWithoutEvent) {
  files.vanish(4);
  bool first = false, second = false;
  std::thread a([&] { first = wait_for_device(watch, tmp / "dst/first", policy, cancel, sink, files); });
  // Make sure the first waiter holds the lock before the second one asks.
  while (files.root_tests() == 0) std::this_thread::yield();
  std::thread b([&] { second = wait_for_device(watch, tmp / "dst/second", policy, cancel, sink, files); });
  a.join();
  b.join();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  // Every event carries the first waiter's path: the second waiter queued behind it and found the
  // drive back without emitting any event of its own.
  for (const auto& e : waits()) EXPECT_EQ(e["path"], (tmp / "dst/first").string());
}

}  // namespace
}  // namespace quorvel

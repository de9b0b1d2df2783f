// Links swapped in below or in place of the destination in the middle of a copy: nothing is
// ever written outside the destination's tree.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "copy_job/copy_engine.h"
#include "support/faulty_files.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct LinkSwap : ::testing::Test {
  test::TempDir tmp;
  fs::path src = tmp / "src", dst = tmp / "dst", elsewhere = tmp / "elsewhere";
  static constexpr int n = 200;
  Plan plan;
  test::FaultyFiles files;
  CopySummary summary;
  std::vector<nlohmann::json> events;

  LinkSwap() {
    fs::create_directories(dst);
    fs::create_directories(elsewhere);
    for (int i = 0; i < n; ++i) {
      auto name = fmt::format("g{}.zip", i);
      test::write_file(src / name, std::string(100 + i, 'r'));
      plan.push_back({PlanItem::Copy{src / name, dst / "ROMs" / fmt::format("w{}", i % 3) / name, 100u + i}});
    }
  }
  void run(const std::function<void()>& swap) {
    files.after_copy = [&, swap](int attempts) {
      if (attempts == 20) swap();
    };
    test::RecordingSink app;
    ProgressSink sink(app);
    summary = run_copy(plan, false, {src, dst}, std::make_shared<std::atomic<bool>>(false), sink,
                       DeviceWaitPolicy{.timeout = 200ms, .poll_interval = 5ms, .max_waits_per_file = 4}, files,
                       CopyLog{dst / "Quorvel-1.log", {}});
    events = app.payloads();
  }
  // Swaps two names in one step: a rename followed by a new link leaves a moment with no name,
  // in which a worker would make the folder again and the swap itself would fail.
  static void exchange(const fs::path& a, const fs::path& b) {
    ASSERT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0) << std::strerror(errno);
  }
  std::size_t count(const char* kind) const {
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const auto& e) { return e["kind"] == kind; }));
  }
};

TEST_F(LinkSwap, AFolderBelowTheDestinationReplacedByALinkTakesNoFile) {
  run([&] {
    // One exchange, so no worker finds "ROMs" missing in between and makes it anew.
    fs::create_directory_symlink(elsewhere, dst / "ROMs-link");
    exchange(dst / "ROMs-link", dst / "ROMs");
  });
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_GT(summary.errors.size(), 0u);
  EXPECT_EQ(summary.copied_files + summary.errors.size(), static_cast<std::uint64_t>(n)) << summary.cancelled;
  for (const auto& e : summary.errors) EXPECT_EQ(e.message, "io: Too many levels of symbolic links (os error 40)");
  // Only the copies below the link failed; the log lies in the destination.
  EXPECT_TRUE(fs::exists(dst / "Quorvel-1.log"));
}

TEST_F(LinkSwap, TheDestinationReplacedByALinkIsADriveThatWentAway) {
  run([&] {
    fs::rename(dst, tmp / "dst-before");
    fs::create_directory_symlink(elsewhere, dst);
  });
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_TRUE(summary.cancelled);
  EXPECT_GE(count("device_wait"), 1u);
  bool offline = false;
  for (const auto& e : summary.errors) offline |= e.message.starts_with("device offline: ");
  EXPECT_TRUE(offline);
  EXPECT_LE(summary.errors.size(), 4u);  // one per worker at most, no flood
}

}  // namespace
}  // namespace quorvel

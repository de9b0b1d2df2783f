// A stick pulled in the middle of a copy and plugged back while the job waits (the emulated
// stick of bench/stick/stick.sh, a few MB at 5 MB/s): every file a "file" event named is whole
// on the stick, the job copies anew what the pull lost and ends without an error, and nothing
// is left at a temporary's name. Skips with the reason where nbdkit, FUSE, loop devices or root
// are not available.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "copy_job/copy_engine.h"
#include "support/watching_sink.h"
#include "support/disk_backed_files.h"
#include "support/emulated_stick.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The real files, with the stick pulled once: right after the copy attempt `after_copies`, or,
// when that is negative, just before the drive's write-back at the end of the job.
class PullingFiles : public test::DiskBackedFiles {
 public:
  PullingFiles(test::EmulatedStick& stick, int after_copies) : stick_(stick), after_copies_(after_copies) {}
  CopyOutcome copy_file(const fs::path& src, const fs::path& dst, const CopyContext& ctx) const override {
    CopyOutcome outcome = disk_files().copy_file(src, dst, ctx);
    if (copies_.fetch_add(1) + 1 == after_copies_) pull();
    return outcome;
  }
  std::expected<void, FsError> flush(const HeldFolder& folder) const override {
    if (after_copies_ < 0) pull();
    return disk_files().flush(folder);
  }
  bool pulled() const { return pulled_.load(); }

 private:
  void pull() const {
    if (!pulled_.exchange(true)) stick_.pull();
  }
  test::EmulatedStick& stick_;
  int after_copies_;
  mutable std::atomic<int> copies_{0};
  mutable std::atomic<bool> pulled_{false};
};

struct Pull {
  const char* kind;
  int after_copies;  // the pull after this many copies; -1: at the job's final flush
};

class SlowStickPull : public ::testing::TestWithParam<Pull> {};

TEST_P(SlowStickPull, NamedFilesAreWholeAndTheJobResumesOnceTheStickIsBack) {
  const Pull pull = GetParam();
  test::TempDir tmp;
  test::EmulatedStick stick(tmp.path(), pull.kind, {.rate = "40M", .mib = 64});
  if (!stick.plugged()) GTEST_SKIP() << stick.reason();
  const fs::path src = tmp / "src", dst = stick.mount_point() / "dest";
  fs::create_directories(dst);
  Plan plan;
  for (int i = 0; i < 60; ++i) {
    const std::string name = fmt::format("ROMs/d{}/f{:02}.zip", i % 3, i);
    const std::size_t size = 40000 + static_cast<std::size_t>(i) * 3000;
    std::string data(size, '\0');
    for (std::size_t k = 0; k < size; ++k) data[k] = static_cast<char>((k * 31 + static_cast<std::size_t>(i)) % 251);
    test::write_file(src / name, data);
    plan.push_back({PlanItem::Copy{src / name, dst / name, size}});
  }

  test::WatchingSink app;
  ProgressSink sink(app);
  PullingFiles files(stick, pull.after_copies);
  const DeviceWaitPolicy policy{.timeout = 120s, .poll_interval = 100ms, .max_waits_per_file = 4};
  CopySummary summary;
  std::thread job([&] {
    summary = run_copy(plan, false, {src, dst}, std::make_shared<std::atomic<bool>>(false), sink, policy, files,
                       CopyLog{dst / "Quorvel-1.log", {}});
    app.end();
  });
  const bool waited = app.wait_device_wait();
  EXPECT_TRUE(files.pulled());
  EXPECT_TRUE(waited);
  // The names the events gave before the stick came back.
  std::vector<fs::path> named;
  for (const auto& e : app.payloads())
    if (e["kind"] == "file") named.push_back(e["path"].get<std::string>());
  const bool back = stick.replug();
  job.join();
  ASSERT_TRUE(back) << stick.reason();

  for (const fs::path& p : named)
    EXPECT_EQ(test::read_file(p), test::read_file(src / p.lexically_relative(dst))) << p;
  EXPECT_TRUE(summary.errors.empty()) << summary.errors.front().message;
  EXPECT_FALSE(summary.cancelled);
  for (const auto& item : plan) {
    const auto& copy = std::get<PlanItem::Copy>(item.value);
    EXPECT_EQ(test::read_file(copy.dst()), test::read_file(copy.src())) << copy.dst();
  }
  std::vector<std::string> temporaries;
  for (const auto& e : fs::recursive_directory_iterator(dst))
    if (e.path().filename().string().starts_with(".qv")) temporaries.push_back(e.path().string());
  EXPECT_EQ(temporaries, std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(dst / "Quorvel-1.log"));
}

INSTANTIATE_TEST_SUITE_P(Moments, SlowStickPull,
                         ::testing::Values(Pull{"ext4", 3}, Pull{"ext4", 30}, Pull{"ext4", 57}, Pull{"ext4", -1},
                                           Pull{"exfat", 3}, Pull{"exfat", 30}),
                         [](const auto& info) {
                           const int n = info.param.after_copies;
                           return std::string(info.param.kind) + (n < 0 ? "_AtTheFinalFlush" : "_After" + std::to_string(n) + "Copies");
                         });

}  // namespace
}  // namespace quorvel

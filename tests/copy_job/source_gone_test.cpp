// A source drive that stops answering while its mount stays: a stick pulled under the job (the
// emulated stick of bench/stick/stick.sh, nothing of it cached) and plugged back while the job
// waits, and an ext4 source shut down under the job (FS_IOC_SHUTDOWN) that never comes back.
// The first ends with every file whole and no error; the second waits, then ends with the
// device-offline text. A file that fails on a drive that answers stays one error. Skips with the
// reason where nbdkit, FUSE, loop devices or root are not available.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "copy_job/copy_engine.h"
#include "fs/read_probe.h"
#include "support/disk_backed_files.h"
#include "support/drive_image.h"
#include "support/emulated_stick.h"
#include "support/watching_sink.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The real files; `after` runs once, right after the copy attempt `at`.
class HookedFiles : public test::DiskBackedFiles {
 public:
  HookedFiles(int at, std::function<void()> after) : at_(at), after_(std::move(after)) {}
  CopyOutcome copy_file(const fs::path& src, const fs::path& dst, const CopyContext& ctx) const override {
    // The other workers' copies wait for the hook, so that none slips past what it does.
    while (running_.load()) std::this_thread::sleep_for(1ms);
    CopyOutcome outcome = disk_files().copy_file(src, dst, ctx);
    if (attempts_.fetch_add(1) + 1 == at_) {
      running_.store(true);
      after_();
      running_.store(false);
    }
    return outcome;
  }

 private:
  int at_;
  std::function<void()> after_;
  mutable std::atomic<int> attempts_{0};
  mutable std::atomic<bool> running_{false};
};

// `count` files of distinct contents, several blocks each, written below `src` and planned into
// `dst`; `contents` gets what each holds, in plan order.
Plan source_plan(const fs::path& src, const fs::path& dst, int count, std::vector<std::string>* contents = nullptr) {
  fs::create_directories(dst);
  Plan plan;
  for (int i = 0; i < count; ++i) {
    const std::string name = fmt::format("ROMs/d{}/g{:02}.zip", i % 4, i);
    const std::size_t size = 30000 + static_cast<std::size_t>(i % 20) * 2500;
    std::string data(size, '\0');
    for (std::size_t k = 0; k < size; ++k) data[k] = static_cast<char>((k * 17 + static_cast<std::size_t>(i)) % 253);
    test::write_file(src / name, data);
    plan.push_back({PlanItem::Copy{src / name, dst / name, size}});
    if (contents) contents->push_back(std::move(data));
  }
  return plan;
}

class SourceStickPull : public ::testing::TestWithParam<const char*> {};

TEST_P(SourceStickPull, IsWaitedForThoughItsMountStaysAndTheJobEndsWholeOnceItIsBack) {
  test::TempDir tmp;
  test::EmulatedStick stick(tmp.path(), GetParam(), {.direct = true});
  if (!stick.plugged()) GTEST_SKIP() << stick.reason();
  const fs::path src = stick.mount_point() / "Velarro", dst = tmp / "dest";
  std::vector<std::string> expected;
  const Plan plan = source_plan(src, dst, 60, &expected);
  ASSERT_TRUE(stick.remount()) << stick.reason();  // nothing of it cached: each copy reads the device

  test::WatchingSink app;
  ProgressSink sink(app);
  std::atomic<int> pulled{-1};  // the pull's result once it has run
  HookedFiles files(8, [&] { pulled.store(stick.pull() ? 1 : 0); });
  const DeviceWaitPolicy policy{.timeout = 120s, .poll_interval = 100ms, .max_waits_per_file = 4};
  CopySummary summary;
  std::thread job([&] {
    summary = run_copy(plan, false, {src, dst}, std::make_shared<std::atomic<bool>>(false), sink, policy, files,
                       CopyLog{dst / "Quorvel-1.log", {}});
    app.end();
  });
  const bool waited = app.wait_device_wait();
  // The wait may begin while the pull's script still ends; the stick is plugged back after it.
  for (int i = 0; i < 6000 && pulled.load() < 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(pulled.load(), 1) << stick.reason();
  EXPECT_TRUE(fs::is_directory(src)) << "the mount was meant to stay while the stick is away";
  EXPECT_TRUE(waited) << "no device wait for a " << stick.name() << " source pulled with its mount kept";
  const bool back = stick.replug();
  job.join();
  ASSERT_TRUE(back) << stick.reason();

  EXPECT_TRUE(summary.errors.empty()) << summary.errors.size() << " errors, the first: " << summary.errors.front().message;
  EXPECT_FALSE(summary.cancelled);
  EXPECT_EQ(summary.copied_files, plan.size());
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const auto& copy = std::get<PlanItem::Copy>(plan[i].value);
    EXPECT_TRUE(fs::exists(copy.dst()) && test::read_file(copy.dst()) == expected[i]) << copy.dst();
  }
}

INSTANTIATE_TEST_SUITE_P(Sticks, SourceStickPull, ::testing::Values("ext4", "exfat"),
                         [](const auto& info) { return std::string(info.param); });

TEST(SourceShutDown, IsWaitedForThenTheJobEndsWithTheDeviceOfflineText) {
  test::TempDir tmp;
  test::DriveImage drive(test::DriveKind::ext4, tmp.path(), 64);
  if (!drive.mounted()) GTEST_SKIP() << drive.reason();
  const fs::path src = drive.path() / "Velarro", dst = tmp / "dest";
  const Plan plan = source_plan(src, dst, 300);
  std::atomic<bool> dead{false};
  HookedFiles files(20, [&] { dead.store(drive.shut_down(true) == 0); });
  test::WatchingSink app;
  ProgressSink sink(app);
  const DeviceWaitPolicy policy{.timeout = 1s, .poll_interval = 50ms, .max_waits_per_file = 4};
  const auto summary = run_copy(plan, false, {src, dst}, std::make_shared<std::atomic<bool>>(false), sink, policy,
                                files, CopyLog{dst / "Quorvel-1.log", {}});
  ASSERT_TRUE(dead.load());
  EXPECT_TRUE(summary.cancelled);
  EXPECT_GE(app.count_kind("device_wait"), 2u);
  std::size_t offline = 0;
  for (const auto& e : summary.errors) offline += e.message.starts_with("device offline: io: Input/output error");
  EXPECT_GE(offline, 1u);
  // The workers' last attempts at most, never an error for every file left.
  EXPECT_LE(summary.errors.size(), static_cast<std::size_t>(max_copy_workers));
  EXPECT_LT(summary.copied_files, plan.size());
}

// The probe's answers on a drive that answers: every length of file reads (empty, one block,
// just past one, many); a file that is gone, or a folder, is no sign of the drive.
TEST(SourceReadProbe, ReadsTheLastBlockOfAnyFileOnADriveThatAnswers) {
  test::TempDir tmp;
  for (std::size_t size : {0u, 1u, 4096u, 4097u, 100000u}) {
    const fs::path file = tmp / fmt::format("f{}", size);
    test::write_sized_file(file, size);
    EXPECT_EQ(probe_read_reaches_drive(file), 0) << size;
    EXPECT_TRUE(source_file_answers(file)) << size;
  }
  EXPECT_EQ(probe_read_reaches_drive(tmp / "missing"), ENOENT);
  EXPECT_TRUE(source_file_answers(tmp / "missing"));
  EXPECT_EQ(probe_read_reaches_drive(tmp.path()), 0);
  EXPECT_TRUE(source_file_answers({}));
}

TEST(SourceReadProbe, AShutDownDriveFailsItEvenForAFileItHoldsInMemory) {
  test::TempDir tmp;
  test::DriveImage drive(test::DriveKind::ext4, tmp.path(), 64);
  if (!drive.mounted()) GTEST_SKIP() << drive.reason();
  const fs::path file = drive.path() / "cached.bin";
  test::write_sized_file(file, 50000);
  (void)test::read_file(file);
  ASSERT_EQ(probe_read_reaches_drive(file), 0);
  ASSERT_EQ(drive.shut_down(true), 0);
  EXPECT_EQ(probe_read_reaches_drive(file), EIO);
  EXPECT_FALSE(source_file_answers(file));
}

}  // namespace
}  // namespace quorvel

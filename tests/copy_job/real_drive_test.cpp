// The copy on real drives: exFAT and FAT32 images through the FUSE drivers, an ext4 image on a
// loop device. Each test skips with the reason where the tools or mounting are not available.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <functional>
#include <map>

#include "copy_job/copy_engine.h"
#include "copy_job/planned_names.h"
#include "fs/letter_case_probe.h"
#include "support/drive_image.h"
#include "support/faulty_files.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"
#include "support/twin_files.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DriveImage;
using test::DriveKind;

struct Run {
  CopySummary summary;
  std::vector<nlohmann::json> events;
  std::vector<std::string> lines;
};

Run run_plan(const Plan& plan, const fs::path& src, const fs::path& dst,
             DeviceWaitPolicy policy = {.timeout = 2s, .poll_interval = 20ms, .max_waits_per_file = 4}) {
  test::RecordingSink app;
  ProgressSink sink(app);
  Run r;
  r.summary = run_copy(plan, false, {src, dst}, std::make_shared<std::atomic<bool>>(false), sink, policy);
  r.events = app.payloads();
  r.lines = sink.lines();
  return r;
}

std::size_t hidden_files(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.path().filename().string().starts_with(".qv");
  return n;
}

std::optional<bool> probe(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY);
  if (fd < 0) return std::nullopt;
  auto answer = folder_ignores_letter_case(fd);
  ::close(fd);
  return answer;
}

class RealDriveTwins : public ::testing::TestWithParam<DriveKind> {};

TEST_P(RealDriveTwins, FirstPlannedLandsAndEachLaterTwinIsAnErrorOnEveryRun) {
  const DriveKind kind = GetParam();
  {
    test::TempDir tmp;
    DriveImage drive(kind, tmp.path());
    if (!drive.mounted()) GTEST_SKIP() << drive.reason();
    const bool ignores_case = kind != DriveKind::ext4;
    const fs::path src = tmp / "src", dst = drive.path() / "build";
    fs::create_directories(dst);
    EXPECT_EQ(probe(dst), std::optional<bool>(ignores_case));
    test::TwinFiles twins;
    Plan plan = twins.plan(src, dst);
    // A leftover-like name beside the file whose temporary it would be.
    test::write_file(src / "x.zip", std::string(700, 'x'));
    test::write_file(src / ".qv-x.zip", std::string(900, 'q'));
    plan.push_back({PlanItem::Copy{src / ".qv-x.zip", dst / ".qv-x.zip", 900}});
    plan.push_back({PlanItem::Copy{src / "x.zip", dst / "x.zip", 700}});
    std::map<fs::path, fs::path> source_of;
    for (const auto& item : plan) source_of[std::get<PlanItem::Copy>(item.value).dst()] = std::get<PlanItem::Copy>(item.value).src();

    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      auto r = run_plan(plan, src, dst);
      EXPECT_EQ(r.summary.errors.size(), ignores_case ? 3u : 0u);
      for (const auto& e : r.summary.errors) EXPECT_TRUE(e.message.starts_with("not copied: ")) << e.message;
      EXPECT_EQ(r.summary.copied_files + r.summary.skipped_files, ignores_case ? 5u : 8u);
      // Whatever is reported copied or skipped holds its own source's bytes on the drive.
      for (const auto& e : r.events) {
        if (e["kind"] != "file" && e["kind"] != "skipped") continue;
        const fs::path at = e["path"].get<std::string>();
        EXPECT_EQ(test::read_file(at), test::read_file(source_of.at(at))) << at;
      }
      EXPECT_TRUE(drive.driver_alive());
      EXPECT_EQ(hidden_files(dst), 1u);  // .qv-x.zip itself, a planned file
    }
  }
}

// `count` source files spread over five folders, of the sizes `size(i)`, planned into `dst`.
Plan spread_plan(const fs::path& src, const fs::path& dst, int count, const std::function<std::size_t(int)>& size) {
  Plan plan;
  for (int i = 0; i < count; ++i) {
    const std::string name = fmt::format("d{}/f{}.bin", i % 5, i);
    test::write_file(src / name, std::string(size(i), static_cast<char>('a' + i % 26)));
    plan.push_back({PlanItem::Copy{src / name, dst / name, size(i)}});
  }
  return plan;
}

// "Done" means the data is on the drive: a drive that dies right after "finished", dropping
// what its journal had not written, still holds every file the log lists as copied.
TEST(RealDrive, EveryFileTheLogListsSurvivesADriveThatDiesRightAfterTheEnd) {
  test::TempDir tmp;
  DriveImage drive(DriveKind::ext4, tmp.path(), 128);
  if (!drive.mounted()) GTEST_SKIP() << drive.reason();
  const fs::path src = tmp / "src", dst = drive.path() / "build";
  fs::create_directories(dst);
  const Plan plan = spread_plan(src, dst, 300, [](int i) { return static_cast<std::size_t>(20000 + i); });
  test::RecordingSink app;
  ProgressSink sink(app);
  const auto summary = run_copy(plan, false, {src, dst}, std::make_shared<std::atomic<bool>>(false), sink,
                                DeviceWaitPolicy{}, disk_files(), CopyLog{dst / "Quorvel-1.log", {}});
  ASSERT_TRUE(summary.errors.empty()) << summary.errors.front().message;
  ASSERT_EQ(drive.shut_down(false), 0);
  ASSERT_TRUE(drive.unmount());
  EXPECT_TRUE(drive.check());
  ASSERT_TRUE(drive.mount());
  const std::string log = test::read_file(dst / "Quorvel-1.log");
  std::size_t listed = 0;
  for (std::size_t at = log.find("\nCOPY "); at != std::string::npos; at = log.find("\nCOPY ", at + 1)) {
    const std::size_t end = log.find('\n', at + 1);
    const fs::path copied = log.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
    EXPECT_EQ(test::read_file(copied), test::read_file(src / copied.lexically_relative(dst))) << copied;
    ++listed;
  }
  EXPECT_EQ(listed, 300u);
}

// A drive whose controller dies in the middle of the copy still answers `stat` at its mount
// point but fails every read and write: the job waits for it, then ends as for a drive that went
// away, instead of spending every file's retries at once.
TEST(RealDrive, ADriveThatDiesWhileMountedIsWaitedForThenTheJobEnds) {
  test::TempDir tmp;
  DriveImage drive(DriveKind::ext4, tmp.path(), 128);
  if (!drive.mounted()) GTEST_SKIP() << drive.reason();
  const fs::path src = tmp / "src", dst = drive.path() / "build";
  fs::create_directories(dst);
  const Plan plan = spread_plan(src, dst, 2000, [](int i) { return static_cast<std::size_t>(100 + i % 50); });
  test::FaultyFiles files;
  std::atomic<bool> dead{false};
  files.after_copy = [&](int attempts) {
    if (attempts == 100) dead.store(drive.shut_down(false) == 0);
  };
  test::RecordingSink app;
  ProgressSink sink(app);
  const DeviceWaitPolicy policy{.timeout = 1s, .poll_interval = 50ms, .max_waits_per_file = 4};
  const auto summary = run_copy(plan, false, {src, dst}, std::make_shared<std::atomic<bool>>(false), sink, policy,
                                files, CopyLog{dst / "Quorvel-1.log", {}});
  ASSERT_TRUE(dead.load());
  EXPECT_TRUE(summary.cancelled);
  EXPECT_GE(app.count_kind("device_wait"), 2u);
  std::size_t offline = 0;
  for (const auto& e : summary.errors) offline += e.message.starts_with("device offline: ");
  EXPECT_GE(offline, 1u);
  // The workers' own last attempts and the failed write-back at most, never a flood.
  EXPECT_LE(summary.errors.size(), max_copy_workers + 1u);
  EXPECT_LT(summary.copied_files, 2000u);
}

INSTANTIATE_TEST_SUITE_P(Drives, RealDriveTwins, ::testing::Values(DriveKind::exfat, DriveKind::fat32, DriveKind::ext4),
                         [](const auto& info) {
                           return std::string(info.param == DriveKind::exfat   ? "exfat"
                                              : info.param == DriveKind::fat32 ? "fat32"
                                                                               : "ext4");
                         });

}  // namespace
}  // namespace quorvel

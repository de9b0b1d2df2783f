// The copy on real drives: exFAT and FAT32 images through the FUSE drivers, an ext4 image on a
// loop device. Each test skips with the reason where the tools or mounting are not available.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <map>

#include "copy_job/copy_engine.h"
#include "copy_job/planned_names.h"
#include "fs/letter_case_probe.h"
#include "support/drive_image.h"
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
    for (const auto& item : plan) source_of[std::get<PlanItem::Copy>(item.value).dst] = std::get<PlanItem::Copy>(item.value).src;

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

INSTANTIATE_TEST_SUITE_P(Drives, RealDriveTwins, ::testing::Values(DriveKind::exfat, DriveKind::fat32, DriveKind::ext4),
                         [](const auto& info) {
                           return std::string(info.param == DriveKind::exfat   ? "exfat"
                                              : info.param == DriveKind::fat32 ? "fat32"
                                                                               : "ext4");
                         });

}  // namespace
}  // namespace quorvel

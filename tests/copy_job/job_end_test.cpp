// The end of a job: the copy log with its notes, then one write-back of the destination's drive
// whose failure is an error like any other, in the counts and in the log.
#include <gtest/gtest.h>

#include "copy_job/copy_engine.h"
#include "support/faulty_files.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct JobEnd : ::testing::Test {
  test::TempDir tmp;
  fs::path src = tmp / "src", dst = tmp / "dst";
  test::FaultyFiles files;
  Plan plan;
  JobEnd() {
    fs::create_directories(dst);
    test::write_file(src / "a.zip", "aaaa");
    plan.push_back({PlanItem::Copy{src / "a.zip", dst / "ROMs/a.zip", 4}});
  }
  CopySummary run(const CopyLog& log, std::vector<std::string>* lines = nullptr) {
    test::RecordingSink app;
    ProgressSink sink(app);
    auto summary = run_copy(plan, false, {src, dst}, std::make_shared<std::atomic<bool>>(false), sink,
                            DeviceWaitPolicy{.timeout = 50ms, .poll_interval = 1ms, .max_waits_per_file = 4}, files, log);
    if (lines) *lines = sink.lines();
    return summary;
  }
};

TEST_F(JobEnd, TheLogIsWrittenWithItsNotesThenTheDriveIsFlushedOnce) {
  std::vector<std::string> lines;
  auto summary = run(CopyLog{dst / "Quorvel-7.log", {"PASS Sega: Genesis :: wheel not copied: why"}}, &lines);
  EXPECT_TRUE(summary.errors.empty());
  EXPECT_EQ(files.flushes(), 1);
  EXPECT_EQ(summary.log_path, dst / "Quorvel-7.log");
  EXPECT_EQ(test::read_file(dst / "Quorvel-7.log"),
            "START files=1 bytes=4\nPASS Sega: Genesis :: wheel not copied: why\nCOPY " + (dst / "ROMs/a.zip").string());
  // A second job within the same second keeps the first one's log.
  auto again = run(CopyLog{dst / "Quorvel-7.log", {}});
  EXPECT_EQ(again.log_path, dst / "Quorvel-7-2.log");
  EXPECT_EQ(test::read_file(dst / "Quorvel-7-2.log"), "START files=1 bytes=4\nSKIP " + (dst / "ROMs/a.zip").string());
  EXPECT_NE(test::read_file(dst / "Quorvel-7.log").find("PASS"), std::string::npos);
}

TEST_F(JobEnd, AFailedFlushIsAnErrorInTheCountsAndTheLog) {
  files.fail_flush(ENOSPC);
  std::vector<std::string> lines;
  auto summary = run(CopyLog{dst / "Quorvel-8.log", {}}, &lines);
  ASSERT_EQ(summary.errors.size(), 1u);
  EXPECT_FALSE(summary.cancelled);
  const std::string text = flush_failed_text(fs_error_from_errno(ENOSPC));
  EXPECT_EQ(text, "the drive did not take everything written to it, so files may be missing or damaged: io: "
                  "No space left on device (os error 28)");
  EXPECT_EQ(summary.errors[0], (CopyError{dst, text}));
  EXPECT_EQ(lines.back(), "ERR  " + dst.string() + " :: " + text);
  const std::string log = test::read_file(dst / "Quorvel-8.log");
  EXPECT_TRUE(log.ends_with("\nERR  " + dst.string() + " :: " + text)) << log;
}

// A flush that fails because the drive went away is the device-offline case: the job waits for
// the drive, writes the log again on it and flushes once more; a drive that stays away ends the
// job with the device-offline record.
TEST_F(JobEnd, AFlushFailingForAGoneDriveWaitsForItThenFlushesAgain) {
  files.fail_flush(EIO);
  files.vanish(2);
  test::RecordingSink app;
  ProgressSink sink(app);
  const DeviceWaitPolicy policy{.timeout = 10s, .poll_interval = 1ms, .max_waits_per_file = 4};
  auto summary = run_copy(plan, false, {src, dst}, std::make_shared<std::atomic<bool>>(false), sink, policy, files,
                          CopyLog{dst / "Quorvel-9.log", {}});
  EXPECT_TRUE(summary.errors.empty()) << summary.errors.front().message;
  EXPECT_FALSE(summary.cancelled);
  EXPECT_EQ(files.flushes(), 2);
  EXPECT_GE(app.count_kind("device_wait"), 1u);
  const std::string log = test::read_file(dst / "Quorvel-9.log");
  EXPECT_TRUE(log.starts_with("START files=1 bytes=4\nCOPY ")) << log;
  EXPECT_NE(log.find("\nWAIT "), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(dst / "Quorvel-9-2.log"));

  files.fail_flush(EIO);
  files.vanish(-1);
  auto gone = run(CopyLog{dst / "Quorvel-10.log", {}});
  ASSERT_EQ(gone.errors.size(), 1u);
  EXPECT_EQ(gone.errors[0].message, device_offline_text(fs_error_from_errno(EIO), DeviceWaitPolicy{.timeout = 50ms}));
  EXPECT_TRUE(gone.cancelled);
}

}  // namespace
}  // namespace quorvel

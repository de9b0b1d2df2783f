// The scan log's line format, its file in the temporary folder and the echo to stderr.
#include "scan/scan_log.h"

#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace quorvel {
namespace {

TEST(ScanLogLine, StampIsRightAlignedWithThreeDecimals) {
  struct Case {
    double seconds;
    const char* message;
    const char* line;
  } cases[] = {
      {0.0, "scan begin: /x", "[       0.000s] scan begin: /x\n"},
      {1.5, "a", "[       1.500s] a\n"},
      {1.23456, "b", "[       1.235s] b\n"},
      {12345678.9, "c", "[12345678.900s] c\n"},
      {100000000.0, "wide", "[100000000.000s] wide\n"},
      {2.0, "trailing  ", "[       2.000s] trailing  \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_scan_log_line(c.seconds, c.message), c.line) << c.message;
}

// TMPDIR points at a fresh folder for each test, so scan_log_path lands there. The old value, or
// its absence, is put back afterwards so that later tests see the same environment.
class ScanLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    if (old) saved_ = old;
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_) ::setenv("TMPDIR", saved_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  test::TempDir dir_;
  std::optional<std::string> saved_;
};

// The stamp differs run to run; the lines are compared without it.
std::vector<std::string> messages_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    // After "[" the twelve-character stamp fills columns 1 to 12, so "s] " sits at 13 and the
    // message starts at 16.
    EXPECT_EQ(line.substr(0, 1), "[");
    EXPECT_EQ(line.substr(13, 3), "s] ") << line;
    out.push_back(line.substr(16));
    start = end + 1;
  }
  return out;
}

TEST_F(ScanLogFile, LinesGoToTheTemporaryFolderAndStderr) {
  EXPECT_EQ(scan_log_path(), dir_.path() / "Quorvel-scan.log");
  reset_scan_log();
  // Capture begins before the writes so that the stderr echo of both lines can be compared.
  testing::internal::CaptureStderr();
  write_scan_log("first");
  write_scan_log("ends in blanks  ");
  std::string echoed = testing::internal::GetCapturedStderr();

  // The file keeps "ends in blanks  " with its two trailing blanks, while the echo is expected
  // without them.
  std::string file = test::read_file(scan_log_path());
  EXPECT_EQ(messages_of(file), (std::vector<std::string>{"first", "ends in blanks  "}));
  // The echo drops trailing white space; the file keeps it.
  EXPECT_EQ(messages_of(echoed), (std::vector<std::string>{"first", "ends in blanks"}));
}

// reset_scan_log truncates the file. The next line's stamp, read from columns 1 to 12, is only
// checked to be non-negative.
TEST_F(ScanLogFile, ResetEmptiesTheLogAndTheClockGoesOn) {
  write_scan_log("old scan");
  reset_scan_log();
  EXPECT_EQ(test::read_file(scan_log_path()), "");
  write_scan_log("new scan");
  std::string file = test::read_file(scan_log_path());
  EXPECT_EQ(messages_of(file), std::vector<std::string>{"new scan"});
  double seconds = std::stod(file.substr(1, 12));
  EXPECT_GE(seconds, 0.0);
}

// The child only has to come back from reset and write: a log that cannot be opened must not throw
// out of them or stop the caller.
TEST_F(ScanLogFile, UnwritableFolderLosesOnlyTheLog) {
  // The temporary folder is root's own (mode 0700): the unprivileged child cannot write there.
  auto result = test::run_unprivileged([] {
    reset_scan_log();
    write_scan_log("line that cannot be kept");
    return std::string("returned");
  });
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, "returned");
  // The file's absence is checked only when this process is root, the case the comment above
  // describes, where the child cannot write in the folder.
  if (::geteuid() == 0) {
    EXPECT_FALSE(std::filesystem::exists(scan_log_path()));
  }
}

}  // namespace
}  // namespace quorvel

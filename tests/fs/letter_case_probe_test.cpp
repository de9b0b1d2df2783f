// The letter-case probe on this machine's own disk; the FAT32 and exFAT answers are checked on
// real images in the copy job's drive tests.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "fs/letter_case_probe.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

TEST(LetterCaseProbe, ACaseSensitiveFolderSaysSoAndKeepsNothing) {
  test::TempDir tmp;
  const int fd = ::open(tmp.path().c_str(), O_PATH | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(folder_ignores_letter_case(fd), std::optional<bool>(false));
  ::close(fd);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(LetterCaseProbe, AFolderThatTakesNoFileCannotTell) {
  const int fd = ::open("/proc", O_PATH | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(folder_ignores_letter_case(fd), std::nullopt);
  ::close(fd);
}

}  // namespace
}  // namespace quorvel

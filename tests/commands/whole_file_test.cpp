// Profile files read through the one capped, non-blocking read: a pipe named like a profile is
// an io error at once, not a frozen command.
#include "commands/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "support/temp_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

TEST(ProfileBytes, SpecialFilesAreIoErrorsNamingTheFile) {
  test::TempDir dir;
  test::write_file(dir / "ok.json", "{}");
  ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir / "zero.json");
  EXPECT_EQ(read_profile_bytes(dir / "ok.json").value(), "{}");
  for (const char* name : {"pipe.json", "zero.json"}) {
    const auto start = std::chrono::steady_clock::now();
    auto got = read_profile_bytes(dir / name);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << name;
    ASSERT_FALSE(got.has_value()) << name;
    EXPECT_EQ(got.error(), AppError::io((dir / name).string(), "Invalid argument (os error 22)")) << name;
  }
}

}  // namespace
}  // namespace quorvel

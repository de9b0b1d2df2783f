// Folder creation with parents; existing folders and files in the way.
#include <gtest/gtest.h>

#include "fs/ensure_dir.h"
#include "support/deep_tree.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

// Each call is idempotent: an existing folder, the same path with a trailing slash, and the
// temporary root itself all succeed without error.
TEST(EnsureDir, CreatesMissingParentsAndAcceptsExisting) {
  test::TempDir tmp;
  auto deep = tmp / "a/b/c/d";
  ASSERT_TRUE(ensure_dir(deep).has_value());
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(ensure_dir(deep).has_value());
  EXPECT_TRUE(ensure_dir(tmp / "a/b/c/d/").has_value());
  EXPECT_TRUE(ensure_dir(tmp.path()).has_value());
}

TEST(EnsureDir, MakesFoldersPastThePathLimit) {
  test::TempDir tmp;
  // The folder lies past the system's path limit, so the file inside is written and read through
  // the test helpers for deep paths.
  const auto deep = test::deep_folder(tmp / "d");
  ASSERT_TRUE(ensure_dir(deep).has_value());
  EXPECT_TRUE(ensure_dir(deep).has_value());
  ASSERT_TRUE(test::write_deep(deep / "f", "x"));
  EXPECT_EQ(test::read_deep(deep / "f"), "x");
  test::remove_deep(tmp / "d");
}

TEST(EnsureDir, FileInThePlaceCountsAsExisting) {
  test::TempDir tmp;
  test::write_file(tmp / "file", "x");
  // A file already standing at the path, or above it, is reported as success and left as a regular
  // file.
  EXPECT_TRUE(ensure_dir(tmp / "file").has_value());
  EXPECT_TRUE(ensure_dir(tmp / "file/below").has_value());
  EXPECT_TRUE(fs::is_regular_file(tmp / "file"));
}

TEST(EnsureDir, ReportsOtherFailuresWithTheSystemText) {
  test::TempDir tmp;
  // One name of 300 bytes exceeds the per-name limit, so the error is ENAMETOOLONG, shown as "io:"
  // plus the system text and code 36.
  auto made = ensure_dir(tmp / std::string(300, 'n') / "x");
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().code.value(), ENAMETOOLONG);
  EXPECT_EQ(made.error().display(), "io: File name too long (os error 36)");
}

}  // namespace
}  // namespace quorvel

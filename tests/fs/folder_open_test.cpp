// Folder opens fail with the failed system call's FsError, which the floors above map to their
// messages and to the device-offline test.
#include "fs/folder_listing.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(FolderOpen, FailuresCarryTheSystemsCode) {
  test::TempDir t;
  fs::create_directories(t / "d");
  std::ofstream(t / "f") << "x";
  fs::create_directory_symlink(t / "d", t / "link");
  struct Case {
    fs::path path;
    std::errc code;
  } cases[] = {{"", std::errc::no_such_file_or_directory},
               {t / "missing", std::errc::no_such_file_or_directory},
               {t / "f", std::errc::not_a_directory},
               {t / "f" / "x", std::errc::not_a_directory}};
  for (const auto& c : cases) {
    auto opened = open_folder(c.path);
    ASSERT_FALSE(opened) << c.path;
    EXPECT_EQ(opened.error(), FsError{std::make_error_code(c.code)}) << c.path;
  }
  auto root = open_folder(t.path());
  ASSERT_TRUE(root);
  EXPECT_EQ(open_subfolder(*root, "missing").error(), FsError{std::make_error_code(std::errc::no_such_file_or_directory)});
  // Not followed, a link is no folder to open; followed, it is.
  EXPECT_EQ(open_subfolder(*root, "link").error(), FsError{std::make_error_code(std::errc::not_a_directory)});
  EXPECT_TRUE(open_subfolder_followed(*root, "link"));
  EXPECT_EQ(open_subfolder_followed(*root, "f").error(), FsError{std::make_error_code(std::errc::not_a_directory)});
}

}  // namespace
}  // namespace quorvel

// Walk conventions: regular files only, links neither counted nor entered, depth-first order.
#include <gtest/gtest.h>

#include <map>

#include "fs/walk.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

std::map<std::string, std::uint64_t> walked(const fs::path& root) {
  std::map<std::string, std::uint64_t> out;
  walk_files(root, [&](const fs::path& rel, std::uint64_t size) { out[rel.generic_string()] = size; });
  return out;
}

TEST(Walk, CountsRegularFilesAndSkipsLinks) {
  test::TempDir tmp;
  test::write_sized_file(tmp / "root/a.txt", 3);
  test::write_sized_file(tmp / "root/sub/deeper/b.bin", 5);
  test::write_sized_file(tmp / "outside/c.txt", 7);
  fs::create_directories(tmp / "root/empty");
  fs::create_symlink(tmp / "outside", tmp / "root/dirlink");
  fs::create_symlink(tmp / "outside/c.txt", tmp / "root/filelink");
  std::map<std::string, std::uint64_t> expected{{"a.txt", 3}, {"sub/deeper/b.bin", 5}};
  EXPECT_EQ(walked(tmp / "root"), expected);
  // The start itself may be a link to a folder.
  fs::create_symlink(tmp / "root", tmp / "rootlink");
  EXPECT_EQ(walked(tmp / "rootlink"), expected);
  EXPECT_TRUE(walked(tmp / "missing").empty());
  EXPECT_TRUE(walked(tmp / "root/a.txt").empty());
}

TEST(Walk, FolderEntriesFollowTheFolderItself) {
  test::TempDir tmp;
  for (auto name : {"x/1", "x/2", "y/1", "z"}) test::write_file(tmp / "r" / name, "");
  std::vector<std::string> order;
  walk_files(tmp / "r", [&](const fs::path& rel, std::uint64_t) { order.push_back(rel.generic_string()); });
  ASSERT_EQ(order.size(), 4u);
  // Whatever order the listing has, the two files of x are adjacent.
  auto x1 = std::find(order.begin(), order.end(), "x/1") - order.begin();
  auto x2 = std::find(order.begin(), order.end(), "x/2") - order.begin();
  EXPECT_EQ(std::abs(x1 - x2), 1);
}

TEST(Walk, UnreadableFolderIsSkippedQuietly) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  test::TempDir tmp;
  test::write_file(tmp / "r/ok/a", "1");
  test::write_file(tmp / "r/no/b", "2");
  test::write_file(tmp / "r/z", "3");
  fs::permissions(tmp / "r/no", fs::perms::none);
  EXPECT_EQ(walked(tmp / "r"), (std::map<std::string, std::uint64_t>{{"ok/a", 1}, {"z", 1}}));
}

TEST(Walk, ListFolderGivesOwnKinds) {
  test::TempDir tmp;
  test::write_file(tmp / "d/f", "x");
  fs::create_directory(tmp / "d/sub");
  fs::create_symlink(tmp / "d/sub", tmp / "d/link");
  std::map<std::string, EntryType> kinds;
  for (const auto& e : list_entries(tmp / "d")) kinds[e.path.filename().string()] = e.kind;
  EXPECT_EQ(kinds, (std::map<std::string, EntryType>{
                       {"f", EntryType::file}, {"sub", EntryType::folder}, {"link", EntryType::link}}));
  EXPECT_TRUE(is_folder(tmp / "d/link"));
  EXPECT_TRUE(is_file(tmp / "d/f"));
  EXPECT_FALSE(is_file(tmp / "d/sub"));
  EXPECT_FALSE(is_file(tmp / "d/missing"));
  EXPECT_EQ(file_length(tmp / "d/f"), 1u);
  EXPECT_EQ(file_length(tmp / "d/missing"), 0u);
}

}  // namespace
}  // namespace quorvel

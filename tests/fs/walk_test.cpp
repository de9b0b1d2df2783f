// Walk conventions: regular files only, links neither counted nor entered, depth-first order.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/resource.h>

#include <map>

#include "fs/walk.h"
#include "support/deep_tree.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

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
  test::TempDir tmp;
  test::write_file(tmp / "r/ok/a", "1");
  test::write_file(tmp / "r/no/b", "2");
  test::write_file(tmp / "r/z", "3");
  test::open_tree_to_others(tmp.path());
  fs::permissions(tmp / "r/no", fs::perms::owner_all);
  auto text = test::run_unprivileged([&] {
    std::string out;
    for (const auto& [rel, size] : walked(tmp / "r")) out += rel + "=" + std::to_string(size) + " ";
    return out;
  });
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "ok/a=1 z=1 ");
}

// The order a one-thread depth-first walk gives: the standard recursive iterator enters each
// folder as soon as it meets it and does not enter links.
std::vector<std::pair<std::string, std::uint64_t>> reference_walk(const fs::path& root) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    if (it->symlink_status().type() == fs::file_type::regular)
      out.emplace_back(it->path().lexically_relative(root).string(), fs::file_size(it->path()));
  return out;
}

TEST(Walk, ParallelReadsKeepTheOneThreadOrder) {
  test::TempDir tmp;
  const fs::path root = tmp / "r";
  // Wide folders (their lengths are read in parallel), deep ones, empty ones, links and
  // files beside folders at every level.
  for (int i = 0; i < 700; ++i) test::write_sized_file(root / "wide" / fmt::format("f{:03}.bin", i), i % 13);
  for (int d = 0; d < 40; ++d) {
    fs::path deep = root / fmt::format("tree{:02}", d);
    for (int level = 0; level < d % 6; ++level) deep /= fmt::format("l{}", level);
    for (int k = 0; k < 3 + d % 4; ++k) test::write_sized_file(deep / fmt::format("x{}.dat", k), d + k);
    test::write_sized_file(root / fmt::format("top{:02}.txt", d), d);
    fs::create_directories(root / fmt::format("empty{:02}", d));
  }
  fs::create_symlink(root / "wide", root / "tree03/link-to-wide");
  fs::create_symlink(root / "top01.txt", root / "wide/link-to-file");

  const auto expected = reference_walk(root);
  ASSERT_GT(expected.size(), 800u);
  for (int round = 0; round < 3; ++round) {
    std::vector<std::pair<std::string, std::uint64_t>> got;
    for (auto& f : walked_files(root)) got.emplace_back(std::move(f.rel), f.size);
    ASSERT_EQ(got, expected) << "round " << round;
  }
  std::vector<std::pair<std::string, std::uint64_t>> visited;
  walk_files(root, [&](const fs::path& rel, std::uint64_t size) { visited.emplace_back(rel.string(), size); });
  EXPECT_EQ(visited, expected);
}

// Folders are opened only as their turn comes, so a walk of thousands of folders never runs
// out of file handles (which would drop files without a word).
TEST(Walk, ManyFoldersNeedOnlyAFewOpenHandles) {
  test::TempDir tmp;
  const fs::path root = tmp / "r";
  for (int i = 0; i < 1500; ++i) test::write_sized_file(root / fmt::format("d{:04}/sub/f.bin", i), 1);
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  struct rlimit low = old;
  low.rlim_cur = 96;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const auto files = walked_files(root);
  ::setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(files.size(), 1500u);
}

TEST(Walk, ListingOfAWideFolderKeepsTheListingOrder) {
  test::TempDir tmp;
  const fs::path d = tmp / "d";
  for (int i = 0; i < 600; ++i) {
    if (i % 3 == 0) fs::create_directories(d / fmt::format("sub{:03}", i));
    else test::write_file(d / fmt::format("f{:03}", i), "x");
  }
  fs::create_symlink(d / "f001", d / "link");
  std::vector<std::pair<std::string, EntryKind>> expected;
  for (const auto& e : fs::directory_iterator(d)) {
    auto type = e.symlink_status().type();
    expected.emplace_back(e.path().filename().string(), type == fs::file_type::directory ? EntryKind::folder
                                                        : type == fs::file_type::symlink ? EntryKind::link
                                                                                         : EntryKind::file);
  }
  std::vector<std::pair<std::string, EntryKind>> got;
  const auto listed = list_folder(d);
  ASSERT_TRUE(listed);
  for (const auto& e : *listed) got.emplace_back(e.name, e.kind);
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(list_folder(tmp / "missing"));
}

TEST(Walk, ListFolderGivesOwnKinds) {
  test::TempDir tmp;
  test::write_file(tmp / "d/f", "x");
  fs::create_directory(tmp / "d/sub");
  fs::create_symlink(tmp / "d/sub", tmp / "d/link");
  std::map<std::string, EntryKind> kinds;
  const auto listed = list_folder(tmp / "d");
  ASSERT_TRUE(listed);
  for (const auto& e : *listed) kinds[e.name] = e.kind;
  EXPECT_EQ(kinds, (std::map<std::string, EntryKind>{
                       {"f", EntryKind::file}, {"sub", EntryKind::folder}, {"link", EntryKind::link}}));
  EXPECT_TRUE(is_folder(tmp / "d/link"));
  EXPECT_TRUE(is_file(tmp / "d/f"));
  EXPECT_FALSE(is_file(tmp / "d/sub"));
  EXPECT_FALSE(is_file(tmp / "d/missing"));
  EXPECT_EQ(file_length(tmp / "d/f"), 1u);
  EXPECT_EQ(file_length(tmp / "d/missing"), 0u);
}

// Folders are opened relative to their parent's handle, so a file below a path longer than the
// system takes in one lookup is walked, listed and looked at like any other.
TEST(Walk, FilesBelowPathsLongerThanOneLookupAreFound) {
  test::TempDir tmp;
  const fs::path root = tmp / "r";
  test::DeepTreeGuard guard(root);
  const auto folders = test::long_folder_names(20, 243);
  const fs::path deep_file = test::write_deep_file(root, folders, "deep.bin", 1000);
  test::write_sized_file(root / "near.bin", 3);
  ASSERT_GT(deep_file.native().size(), 4096u);

  std::string rel;
  for (const auto& f : folders) rel += f + "/";
  const std::vector<std::pair<std::string, std::uint64_t>> want{{rel + "deep.bin", 1000}, {"near.bin", 3}};
  std::vector<std::pair<std::string, std::uint64_t>> got;
  for (auto& f : walked_files(root)) got.emplace_back(std::move(f.rel), f.size);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);

  struct Sum : TreeVisitor {
    std::uint64_t bytes = 0, files = 0;
    void file(std::string_view, std::uint64_t size) override { bytes += size, ++files; }
  } sum;
  walk_tree(root, sum);
  EXPECT_EQ(sum.bytes, 1003u);
  EXPECT_EQ(sum.files, 2u);

  // A start, a listing and a look whose own path is too long for one lookup.
  const fs::path deep_folder = deep_file.parent_path();
  const auto listed = list_folder(deep_folder);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].name, "deep.bin");
  EXPECT_EQ((*listed)[0].size, 1000u);
  EXPECT_EQ(walked_files(deep_folder).size(), 1u);
  EXPECT_TRUE(is_folder(deep_folder));
  EXPECT_EQ(file_length(deep_file), 1000u);
  EXPECT_FALSE(is_folder(deep_folder / "missing"));
}

}  // namespace
}  // namespace quorvel

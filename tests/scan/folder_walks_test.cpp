// Folder walks: what counts, links and loops, unreadable folders, the parallel walk's order.
#include "scan/folder_walks.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fs/folder_listing.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_sized_file;

// No error and no exception: a missing path, a regular file and an empty path all total 0, so
// callers can size paths without checking them first.
TEST(FolderSize, MissingPathOrFileIsZero) {
  TempDir t;
  write_sized_file(t / "file.bin", 100);
  EXPECT_EQ(folder_size(t / "missing"), 0u);
  EXPECT_EQ(folder_size(t / "file.bin"), 0u);
  EXPECT_EQ(folder_size(""), 0u);
}

// 10 + 20 + 30 = 60 bytes over 3 files. The empty nested folders add neither bytes nor files.
TEST(FolderSize, CountsRegularFilesAtAnyDepth) {
  TempDir t;
  write_sized_file(t / "a/one", 10);
  write_sized_file(t / "a/b/two", 20);
  write_sized_file(t / "a/b/c/d/three", 30);
  fs::create_directories(t / "a/empty/deeper");
  ::mkfifo((t / "a/pipe").c_str(), 0644);  // not a regular file: neither counted nor opened
  TreeTotals totals = tree_totals(t / "a");
  EXPECT_EQ(totals.bytes, 60u);
  EXPECT_EQ(totals.files, 3u);
}

// Only the starting link is resolved. start_link reaches real and gives the same 7. Following the
// links inside would add 5000 and 9000.
TEST(FolderSize, StartLinkIsFollowedLinksBelowAreNot) {
  TempDir t;
  write_sized_file(t / "real/x", 7);
  write_sized_file(t / "big/huge", 5000);
  write_sized_file(t / "bigfile", 9000);
  fs::create_directory_symlink(t / "big", t / "real/link_to_dir");
  fs::create_symlink(t / "bigfile", t / "real/link_to_file");
  fs::create_symlink(t / "gone", t / "real/dangling");
  fs::create_directory_symlink(t / "real", t / "start_link");

  EXPECT_EQ(folder_size(t / "real"), 7u);
  EXPECT_EQ(folder_size(t / "start_link"), 7u);
}

// back_to_top and self both lead back into loop. Links below the start are not followed, so the
// walk ends and f's 5 bytes count once.
TEST(FolderSize, LinkLoopsEndAndCountOnce) {
  TempDir t;
  write_sized_file(t / "loop/a/f", 5);
  fs::create_directory_symlink(t / "loop", t / "loop/a/back_to_top");
  fs::create_directory_symlink(".", t / "loop/self");
  TreeTotals totals = tree_totals(t / "loop");
  EXPECT_EQ(totals.bytes, 5u);
  EXPECT_EQ(totals.files, 1u);
}

// locked has no permission bits, so inside the unprivileged run the walk cannot open it. The
// result is 10 + 1 = 11 bytes over 2 files: b's 20 bytes are left out, and the whole walk still
// succeeds.
TEST(FolderSize, UnreadableFolderIsSkippedQuietly) {
  TempDir t;
  write_sized_file(t / "tree/open/a", 10);
  write_sized_file(t / "tree/locked/b", 20);
  write_sized_file(t / "tree/c", 1);
  test::open_tree_to_others(t.path());
  fs::permissions(t / "tree/locked", fs::perms::none);

  auto seen = test::run_unprivileged([&] {
    TreeTotals totals = tree_totals(t / "tree");
    return std::to_string(totals.bytes) + "/" + std::to_string(totals.files);
  });
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, "11/2");
}

// The kind comes from the entry itself with links not followed. All three links, including the one
// to a folder and the dangling one, are link; the fifo is other; folders have size 0.
TEST(ListFolder, KindsComeFromTheListing) {
  TempDir t;
  write_sized_file(t / "d/file", 12);
  fs::create_directories(t / "d/sub");
  fs::create_symlink(t / "d/file", t / "d/file_link");
  fs::create_directory_symlink(t / "d/sub", t / "d/dir_link");
  fs::create_symlink(t / "nothing", t / "d/dangling");
  ::mkfifo((t / "d/pipe").c_str(), 0644);

  auto entries = list_folder(t / "d");
  ASSERT_TRUE(entries);
  struct Listed {
    EntryKind kind = EntryKind::other;
    std::uint64_t size = 0;
    bool operator==(const Listed&) const = default;
  };
  std::map<std::string, Listed> got;
  for (const auto& e : *entries) got[e.name] = {.kind = e.kind, .size = e.size};
  // A link's length is its own entry's (the length of the text it holds), never its target's.
  auto own = [&](const char* name) -> std::uint64_t { return fs::read_symlink(t / "d" / name).native().size(); };
  std::map<std::string, Listed> want = {
      {"file", {.kind = EntryKind::file, .size = 12}},
      {"sub", {.kind = EntryKind::folder, .size = 0}},
      {"file_link", {.kind = EntryKind::link, .size = own("file_link")}},
      {"dir_link", {.kind = EntryKind::link, .size = own("dir_link")}},
      {"dangling", {.kind = EntryKind::link, .size = own("dangling")}},
      {"pipe", {.kind = EntryKind::other, .size = 0}},
  };
  EXPECT_EQ(got, want);
  // A missing path and a regular file are failures here, not empty listings.
  EXPECT_FALSE(list_folder(t / "missing"));
  EXPECT_FALSE(list_folder(t / "d/file"));
}

TEST(ListFolder, LargeFolderGetsEveryLength) {
  // Large folders have their lengths read on the pool; each entry must still get its own.
  TempDir t;
  std::uint64_t want_bytes = 0;
  for (std::size_t i = 0; i < 700; ++i) {
    write_sized_file(t / "big" / fmt::format("f{}", i), i % 97);
    want_bytes += i % 97;
  }
  for (int i = 0; i < 30; ++i) fs::create_directories(t / "big" / fmt::format("d{}", i));
  auto entries = list_folder(t / "big");
  ASSERT_TRUE(entries);
  // 700 files plus 30 folders.
  ASSERT_EQ(entries->size(), 730u);
  for (const auto& e : *entries) {
    if (e.kind == EntryKind::folder) {
      EXPECT_EQ(e.size, 0u);
      continue;
    }
    ASSERT_EQ(e.kind, EntryKind::file) << e.name;
    // Each file's name carries its index, so f123 must have 123 % 97 = 26 bytes. A length stored
    // on the wrong entry shows up here.
    EXPECT_EQ(e.size, std::stoull(e.name.substr(1)) % 97) << e.name;
  }
  EXPECT_EQ(tree_totals(t / "big").bytes, want_bytes);
}

TEST(ParallelSubfolderWalk, ResultsComeInInputOrder) {
  TempDir t;
  std::vector<Subfolder> subs;
  for (int i = 0; i < 40; ++i) {
    std::string name = fmt::format("s{}", i);
    // Folder s{i} gets i % 5 + 1 files of i + 1 bytes each; for example s7 holds 3 files of 8
    // bytes, 24 bytes in all.
    for (int k = 0; k <= i % 5; ++k) write_sized_file(t / name / fmt::format("f{}", k), static_cast<std::size_t>(i + 1));
    subs.push_back({.name = name, .path = t / name});
  }
  subs.push_back({.name = "missing", .path = t / "missing"});
  auto results = parallel_subfolder_walk(subs, walk_rom_subfolder);
  ASSERT_EQ(results.size(), subs.size());
  for (std::size_t i = 0; i < 40; ++i) {
    std::uint64_t files = i % 5 + 1;
    EXPECT_EQ(results[i], (SubfolderTotals{
                              .name = subs[i].name, .bytes = files * (i + 1), .files = files, .filtered_bytes = files * (i + 1)}));
  }
  // The missing folder keeps its place and name with zero totals, so results still line up index
  // by index with the input.
  EXPECT_EQ(results.back(), (SubfolderTotals{.name = "missing", .bytes = 0, .files = 0, .filtered_bytes = 0}));
}

}  // namespace
}  // namespace quorvel

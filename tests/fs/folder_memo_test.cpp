// The kept-open folder of a worker's looks: the same answers as a look by the whole path, a
// folder that could not be opened tried again, a replaced folder seen after a forget or a
// bounded number of looks; and copies deciding through it as they do without it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

#include "fs/copy_one_file.h"
#include "fs/folder_handle.h"
#include "fs/folder_memo.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

struct Look {
  int err;
  off_t size;
  friend bool operator==(const Look&, const Look&) = default;
};

Look by_path(const fs::path& p) {
  struct stat st {};
  const int err = stat_below(AT_FDCWD, p.native(), st);
  return {err, err ? 0 : st.st_size};
}

Look by_memo(FolderMemo& memo, const fs::path& p) {
  struct stat st {};
  auto [folder, name] = split_last_name(p.native());
  const int err = memo.stat_in(AT_FDCWD, folder, name, st);
  return {err, err ? 0 : st.st_size};
}

TEST(FolderMemo, AnswersAsALookByTheWholePath) {
  test::TempDir tmp;
  test::write_file(tmp / "a/one", "1");
  test::write_file(tmp / "a/three", "333");
  test::write_file(tmp / "b/two", "22");
  test::write_file(tmp / "blocker", "");
  fs::create_symlink(tmp / "a/three", tmp / "a/link");
  fs::create_directory_symlink(tmp / "b", tmp / "a/to_b");
  FolderMemo memo;
  // Files of one folder one after the other, another folder in between, and failures.
  for (const char* rel : {"a/one", "a/three", "a/link", "a/missing", "b/two", "a/one", "a/to_b/two", "nowhere/x",
                          "blocker/x", "a/one"}) {
    SCOPED_TRACE(rel);
    EXPECT_EQ(by_memo(memo, tmp / rel), by_path(tmp / rel));
  }
  EXPECT_EQ(by_memo(memo, tmp / "a/missing").err, ENOENT);
  EXPECT_EQ(by_memo(memo, tmp / "blocker/x").err, ENOTDIR);
}

TEST(FolderMemo, AFolderThatCouldNotBeOpenedIsTriedAgain) {
  test::TempDir tmp;
  FolderMemo memo;
  EXPECT_EQ(by_memo(memo, tmp / "later/f").err, ENOENT);
  test::write_file(tmp / "later/f", "four");
  EXPECT_EQ(by_memo(memo, tmp / "later/f"), (Look{0, 4}));
}

TEST(FolderMemo, AReplacedFolderIsSeenAfterAForgetOrABoundedNumberOfLooks) {
  test::TempDir tmp;
  test::write_file(tmp / "d/f", "old");
  FolderMemo memo;
  ASSERT_EQ(by_memo(memo, tmp / "d/f"), (Look{0, 3}));
  fs::rename(tmp / "d", tmp / "d.old");
  test::write_file(tmp / "d/f", "the new one");
  memo.forget();
  EXPECT_EQ(by_memo(memo, tmp / "d/f"), (Look{0, 11}));

  fs::rename(tmp / "d", tmp / "d.newer");
  test::write_file(tmp / "d/f", "x");
  unsigned looks = 1;
  while (by_memo(memo, tmp / "d/f").size != 1 && looks <= FolderMemo::max_uses) ++looks;
  EXPECT_LE(looks, FolderMemo::max_uses);
}

// Through the memos or without them, a copy decides the same: skip, replace, copy, fail.
TEST(FolderMemo, CopiesDecideAsWithoutMemos) {
  test::TempDir tmp;
  struct Case {
    const char* src;
    const char* dst;
  };
  const Case cases[] = {{"s/same", "d/same"},   {"s/longer", "d/longer"}, {"s/new", "d/new"},
                        {"s/gone", "d/same2"},  {"s/new2", "d/sub/new2"}, {"s/same", "d/same"}};
  const std::pair<const char*, const char*> files[] = {{"s/same", "abc"}, {"d/same", "xyz"}, {"s/longer", "abcdef"},
                                                        {"d/longer", "ab"}, {"s/new", "n"},     {"d/same2", "q"},
                                                        {"s/new2", "nn"}};
  for (const char* side : {"plain", "memo"})
    for (const auto& [name, text] : files) test::write_file(tmp / side / name, text);
  CopyMemos memos;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dst);
    const CopyOutcome plain = copy_one_file(tmp / "plain" / c.src, tmp / "plain" / c.dst);
    const CopyOutcome memo = copy_one_file(tmp / "memo" / c.src, tmp / "memo" / c.dst, CopyContext{.memos = &memos});
    EXPECT_EQ(memo, plain);
    EXPECT_EQ(test::read_file(tmp / "memo" / c.dst), test::read_file(tmp / "plain" / c.dst));
  }
  EXPECT_EQ(copy_one_file(tmp / "memo/s/same", tmp / "memo/d/same", CopyContext{.memos = &memos}),
            CopyOutcome(CopySkipped{}));
}

}  // namespace
}  // namespace quorvel

// Single-file copy: same-length skip, replace, folders in the way, and no partial file ever
// standing at the destination.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>

#include <fmt/format.h>

#include "fs/copy_one_file.h"
#include "fs/replace_file.h"
#include "support/deep_tree.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CopyOneFile, CopiesIntoNewFoldersWithModeAndTime) {
  test::TempDir tmp;
  auto src = tmp / "src/a.bin";
  test::write_file(src, std::string(3 << 20, 'z') + "tail");
  fs::permissions(src, fs::perms::owner_read | fs::perms::group_read);
  struct timespec old_times[2] = {{1000000000, 0}, {1234567890, 500}};
  ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), old_times, 0), 0);

  auto dst = tmp / "dst/x/y/a.bin";
  EXPECT_EQ(copy_one_file(src, dst), CopyOutcome(CopyCopied{(3u << 20) + 4}));
  EXPECT_EQ(test::read_file(dst), test::read_file(src));
  struct stat st {};
  ASSERT_EQ(::stat(dst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0440u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
  EXPECT_EQ(names_in(tmp / "dst/x/y"), std::vector<std::string>{"a.bin"});
  // The source is only read.
  ASSERT_EQ(::stat(src.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
  EXPECT_EQ(st.st_mode & 07777, 0440u);
}

TEST(CopyOneFile, SameLengthSkipsAndOtherLengthReplaces) {
  test::TempDir tmp;
  test::write_file(tmp / "a", "new!");
  test::write_file(tmp / "same", "old?");
  test::write_file(tmp / "other", "longer old");
  EXPECT_EQ(copy_one_file(tmp / "a", tmp / "same"), CopyOutcome(CopySkipped{}));
  EXPECT_EQ(test::read_file(tmp / "same"), "old?");  // contents are not compared
  EXPECT_EQ(copy_one_file(tmp / "a", tmp / "other"), CopyOutcome(CopyReplaced{4}));
  EXPECT_EQ(test::read_file(tmp / "other"), "new!");
  // A link at the destination is judged by its target's length.
  fs::create_symlink(tmp / "same", tmp / "link");
  EXPECT_EQ(copy_one_file(tmp / "a", tmp / "link"), CopyOutcome(CopySkipped{}));
}

// What a copy cut short after its rename leaves: the whole file and its temporary beside it. The
// skip removes the temporary of the name this copy makes, with or without the folder looks a
// worker keeps, and leaves every other name alone.
TEST(CopyOneFile, SameLengthSkipRemovesItsOwnLeftoverTemporary) {
  for (const bool with_memos : {false, true}) {
    test::TempDir tmp;
    test::write_file(tmp / "src/rom.zip", "data");
    test::write_file(tmp / "dst/rom.zip", "DATA");
    test::write_file(tmp / "dst" / temp_name_for("rom.zip"), "DA");
    test::write_file(tmp / "dst" / temp_name_for("rom.zip", 1), "D");  // another name's form
    test::write_file(tmp / "dst" / temp_name_for("other.zip"), "x");
    CopyMemos memos;
    CopyContext ctx{.memos = with_memos ? &memos : nullptr};
    EXPECT_EQ(copy_one_file(tmp / "src/rom.zip", tmp / "dst/rom.zip", ctx), CopyOutcome(CopySkipped{})) << with_memos;
    EXPECT_EQ(names_in(tmp / "dst"), (std::vector<std::string>{temp_name_for("other.zip"), temp_name_for("rom.zip", 1),
                                                               "rom.zip"}))
        << with_memos;
    // A skip with no leftover beside it changes nothing.
    EXPECT_EQ(copy_one_file(tmp / "src/rom.zip", tmp / "dst/rom.zip", ctx), CopyOutcome(CopySkipped{}));
    EXPECT_EQ(test::read_file(tmp / "dst/rom.zip"), "DATA");
  }
}

// A folder the copies made holds only what they put there, so its names are not looked up before
// a copy: a file put there behind the job's back is written over, not skipped. Names in a folder
// that stood before, and copies made anew, are still looked up, and so is everything after the
// destination handle changed.
TEST(CopyOneFile, NamesInAFolderTheJobMadeAreNotLookedUp) {
  test::TempDir tmp;
  test::write_file(tmp / "src/a.zip", "data");
  test::write_file(tmp / "src/b.zip", "more");
  test::write_file(tmp / "dst/old/b.zip", "MORE");
  FreshFolders fresh;
  CopyMemos memos;
  const CopyContext ctx{.memos = &memos, .fresh = &fresh};
  EXPECT_EQ(copy_one_file(tmp / "src/a.zip", tmp / "dst/new/a.zip", ctx), CopyOutcome(CopyCopied{4}));
  EXPECT_TRUE(fresh.contains(nullptr, (tmp / "dst/new").native()));
  EXPECT_FALSE(fresh.contains(nullptr, (tmp / "dst/old").native()));

  test::write_file(tmp / "dst/new/b.zip", "MORE");  // not the job's
  EXPECT_EQ(copy_one_file(tmp / "src/b.zip", tmp / "dst/new/b.zip", ctx), CopyOutcome(CopyCopied{4}));
  EXPECT_EQ(test::read_file(tmp / "dst/new/b.zip"), "more");
  EXPECT_EQ(copy_one_file(tmp / "src/b.zip", tmp / "dst/old/b.zip", ctx), CopyOutcome(CopySkipped{}));

  test::write_file(tmp / "dst/new/b.zip", "MORE");
  CopyContext anew = ctx;
  anew.skip_same_size = false;
  EXPECT_EQ(copy_one_file(tmp / "src/b.zip", tmp / "dst/new/b.zip", anew), CopyOutcome(CopyReplaced{4}));

  // Made under one destination handle, a folder is not known as made under another.
  fresh.made(reinterpret_cast<const HeldFolder*>(&fresh), "x");
  EXPECT_TRUE(fresh.contains(reinterpret_cast<const HeldFolder*>(&fresh), "x"));
  EXPECT_FALSE(fresh.contains(nullptr, (tmp / "dst/new").native()));
}

TEST(CopyOneFile, FolderAtTheDestinationCountsAsLengthZero) {
  test::TempDir tmp;
  test::write_file(tmp / "empty", "");
  test::write_file(tmp / "full", std::string(4096, 'f'));  // the folder's own st_size on ext4
  fs::create_directories(tmp / "dir/inner");
  EXPECT_EQ(copy_one_file(tmp / "empty", tmp / "dir"), CopyOutcome(CopySkipped{}));
  auto outcome = copy_one_file(tmp / "full", tmp / "dir");
  ASSERT_TRUE(std::holds_alternative<CopyFailed>(outcome));
  EXPECT_TRUE(fs::is_directory(tmp / "dir/inner"));
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"dir", "empty", "full"}));
}

TEST(CopyOneFile, FailuresCarryTheSystemError) {
  test::TempDir tmp;
  auto missing = copy_one_file(tmp / "nope", tmp / "out");
  ASSERT_TRUE(std::holds_alternative<CopyFailed>(missing));
  EXPECT_EQ(std::get<CopyFailed>(missing).error.display(), "io: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(tmp / "out"));

  // A file standing where a parent folder should be.
  test::write_file(tmp / "a", "abc");
  test::write_file(tmp / "blocker", "");
  auto blocked = copy_one_file(tmp / "a", tmp / "blocker/out");
  ASSERT_TRUE(std::holds_alternative<CopyFailed>(blocked));
  EXPECT_EQ(std::get<CopyFailed>(blocked).error.code.value(), ENOTDIR);
}

TEST(CopyOneFile, PipeInPlaceOfAFileFailsWithoutHanging) {
  test::TempDir tmp;
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  auto outcome = copy_one_file(tmp / "fifo", tmp / "out");
  ASSERT_TRUE(std::holds_alternative<CopyFailed>(outcome));
  EXPECT_FALSE(fs::exists(tmp / "out"));
}

TEST(TempName, OneFixedNameForEachDestinationWithinTheNameLimit) {
  const std::string longest(251, 'a');  // ".qv-" and 251 bytes: exactly the limit
  struct Case {
    std::string name;
    std::string temp;
  } cases[] = {
      {"a.bin", ".qv-a.bin"},
      {"Main Menu.xml", ".qv-Main Menu.xml"},
      {longest, ".qv-" + longest},
  };
  for (const auto& c : cases) EXPECT_EQ(temp_name_for(c.name), c.temp) << c.name.size();
  // Longer names get a hash of fixed length, one per name.
  const std::string a(252, 'a'), b = std::string(251, 'a') + "b", max(255, 'z');
  EXPECT_EQ(temp_name_for(a), temp_name_for(a));
  EXPECT_NE(temp_name_for(a), temp_name_for(b));
  for (const auto& name : {a, b, max}) {
    EXPECT_EQ(temp_name_for(name).size(), 4u + 32u);
    EXPECT_TRUE(temp_name_for(name).starts_with(".qv-"));
  }
}

// What a run killed in the middle of a file leaves: its temporary, part written, of any mode.
TEST(CopyOneFile, WritesOverTheLeftoverOfAnInterruptedCopy) {
  test::TempDir tmp;
  const std::string long_name(255, 'L');
  for (const std::string name : {"big.bin", long_name.c_str()}) {
    test::write_file(tmp / "src" / name, std::string(100000, 'n'));
    const auto leftover = tmp / "dst" / temp_name_for(name);
    test::write_file(leftover, std::string(30000, 'p'));
    fs::permissions(leftover, fs::perms::owner_read);
    EXPECT_EQ(copy_one_file(tmp / "src" / name, tmp / "dst" / name), CopyOutcome(CopyCopied{100000})) << name.size();
    EXPECT_EQ(test::read_file(tmp / "dst" / name), test::read_file(tmp / "src" / name));
    EXPECT_EQ(names_in(tmp / "dst"), std::vector<std::string>{name});
    fs::remove(tmp / "dst" / name);
  }
  // Generated files share the writer.
  test::write_file(tmp / "dst" / temp_name_for("Main Menu.xml"), "<half");
  ASSERT_TRUE(replace_with_text(tmp / "dst/Main Menu.xml", "<menu/>").has_value());
  EXPECT_EQ(names_in(tmp / "dst"), std::vector<std::string>{"Main Menu.xml"});
}

TEST(CopyOneFile, KilledMidCopyThenRerunLeavesExactlyTheWholeFile) {
  test::TempDir tmp;
  std::string data(8 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 251);
  test::write_file(tmp / "src/big.bin", data);
  test::write_file(tmp / "src/small.txt", "small");
  ASSERT_EQ(copy_one_file(tmp / "src/small.txt", tmp / "dst/small.txt"), CopyOutcome(CopyCopied{5}));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CopyContext ctx;
    ctx.data.piece = 1 << 20;
    ctx.data.after_piece = [](std::uint64_t done) {
      if (done >= (3u << 20)) ::raise(SIGKILL);
    };
    (void)copy_one_file(tmp / "src/big.bin", tmp / "dst/big.bin", ctx);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(names_in(tmp / "dst"), (std::vector<std::string>{".qv-big.bin", "small.txt"}));

  EXPECT_EQ(copy_one_file(tmp / "src/big.bin", tmp / "dst/big.bin"), CopyOutcome(CopyCopied{8u << 20}));
  EXPECT_EQ(copy_one_file(tmp / "src/small.txt", tmp / "dst/small.txt"), CopyOutcome(CopySkipped{}));
  EXPECT_EQ(names_in(tmp / "dst"), (std::vector<std::string>{"big.bin", "small.txt"}));
  EXPECT_EQ(test::read_file(tmp / "dst/big.bin"), data);
}

// The source changes after the first piece of its copy; the copy must fail and land nothing.
TEST(CopyOneFile, SourceChangedWhileBeingCopiedFailsAndLandsNothing) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
  } cases[] = {
      {"truncated", [](const fs::path& p) { fs::resize_file(p, 100000); }},
      {"overwritten, same length",
       [](const fs::path& p) {
         int fd = ::open(p.c_str(), O_WRONLY);
         ASSERT_EQ(::pwrite(fd, "XXXX", 4, 0), 4);
         ::close(fd);
       }},
      {"grown", [](const fs::path& p) { std::ofstream(p, std::ios::app) << "more"; }},
  };
  for (const auto& c : cases) {
    test::TempDir tmp;
    test::write_file(tmp / "src/f.bin", std::string(1 << 20, 's'));
    struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};  // any change moves it
    ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / "src/f.bin").c_str(), old_times, 0), 0);
    test::write_file(tmp / "dst/kept.bin", "earlier");  // an earlier file at the destination stays
    for (const char* dst : {"f.bin", "kept.bin"}) {
      CopyContext ctx;
      ctx.data.piece = 64 << 10;
      bool changed = false;
      ctx.data.after_piece = [&](std::uint64_t) {
        if (!std::exchange(changed, true)) c.change(tmp / "src/f.bin");
      };
      auto outcome = copy_one_file(tmp / "src/f.bin", tmp / "dst" / dst, ctx);
      ASSERT_TRUE(std::holds_alternative<CopyFailed>(outcome)) << c.what;
      EXPECT_EQ(std::get<CopyFailed>(outcome).error.display(), "changed while being copied") << c.what;
      EXPECT_EQ(names_in(tmp / "dst"), std::vector<std::string>{"kept.bin"}) << c.what;
      EXPECT_EQ(test::read_file(tmp / "dst/kept.bin"), "earlier") << c.what;
      ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / "src/f.bin").c_str(), old_times, 0), 0);
      fs::resize_file(tmp / "src/f.bin", 1 << 20);
      ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / "src/f.bin").c_str(), old_times, 0), 0);
    }
  }
}

TEST(CopyOneFile, PathsPastThePathLimitAreCopiedWhole) {
  test::TempDir tmp;
  const auto src = test::deep_folder(tmp / "src") / "clip.mp4";
  const auto dst = test::deep_folder(tmp / "dst") / "clip.mp4";
  ASSERT_GT(src.native().size(), 4096u);
  const std::string data(1000, 'm');
  ASSERT_TRUE(test::write_deep(src, data));
  EXPECT_EQ(copy_one_file(src, dst), CopyOutcome(CopyCopied{1000}));
  EXPECT_EQ(test::read_deep(dst), data);
  EXPECT_EQ(copy_one_file(src, dst), CopyOutcome(CopySkipped{}));
  ASSERT_TRUE(replace_with_text(dst, "replaced").has_value());
  EXPECT_EQ(test::read_deep(dst), "replaced");
  EXPECT_EQ(copy_one_file(src, dst), CopyOutcome(CopyReplaced{1000}));
  EXPECT_EQ(test::read_deep(dst), data);
  test::remove_deep(tmp / "src");
  test::remove_deep(tmp / "dst");
}

TEST(ReplaceFile, TextReplacesWholeFile) {
  test::TempDir tmp;
  test::write_file(tmp / "f", "a much longer previous content");
  ASSERT_TRUE(replace_with_text(tmp / "f", "short").has_value());
  EXPECT_EQ(test::read_file(tmp / "f"), "short");
  auto missing_dir = replace_with_text(tmp / "no/such/f", "x");
  ASSERT_FALSE(missing_dir.has_value());
  EXPECT_EQ(missing_dir.error().code.value(), ENOENT);
}

TEST(ReplaceFile, PiecesLandInTheirOrderAsOneWholeFile) {
  test::TempDir tmp;
  test::write_file(tmp / "f", "a much longer previous content than the new one");
  const std::vector<std::string> pieces{"first ", "", std::string(100000, 'x'), "\nlast"};
  ASSERT_TRUE(replace_with_pieces(tmp / "f", [&](const std::function<void(std::string_view)>& put) {
                for (const auto& piece : pieces) put(piece);
              }).has_value());
  EXPECT_EQ(test::read_file(tmp / "f"), fmt::format("first {}\nlast", std::string(100000, 'x')));
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"f"});
  ASSERT_TRUE(replace_with_pieces(tmp / "f", [](const std::function<void(std::string_view)>&) {}).has_value());
  EXPECT_EQ(test::read_file(tmp / "f"), "");
}

// The copy belongs to whoever runs the job: a set-user-ID program of another user must not
// become one of root's. The other bits and the time come along as before.
TEST(CopyOneFile, ClearsSetUserAndGroupIdButKeepsTheOtherBitsAndTheTime) {
  struct Case {
    mode_t source, copy;
  } cases[] = {{04755, 0755}, {02750, 0750}, {06711, 0711}, {01777, 01777}, {0640, 0640}};
  for (const auto& c : cases) {
    test::TempDir tmp;
    auto src = tmp / "src/tool";
    test::write_file(src, "#!/bin/sh\n");
    ASSERT_EQ(::chown(src.c_str(), 65534, 65534), 0);  // another user's file
    ASSERT_EQ(::chmod(src.c_str(), c.source), 0);
    struct timespec times[2] = {{1000000000, 0}, {1234567890, 250}};
    ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
    auto dst = tmp / "dst/tool";
    ASSERT_TRUE(std::holds_alternative<CopyCopied>(copy_one_file(src, dst)));
    struct stat st {};
    ASSERT_EQ(::stat(dst.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.copy) << std::oct << c.source;
    EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(st.st_mtim.tv_nsec, 250);
  }
  EXPECT_EQ(copy_mode(04755), 0755u);
}

}  // namespace
}  // namespace quorvel

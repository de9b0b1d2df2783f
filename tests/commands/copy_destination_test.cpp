// The start-copy destination checks: the text alone, the lexical inside-the-source rule, and
// the folder made ready on a disk (created when missing, refused inside the source through a
// link, the system's text for what cannot be a folder).
#include <gtest/gtest.h>

#include "commands/copy_destination.h"
#include "support/drive_image.h"
#include "support/scan_and_build.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

std::string reason(const AppError& e) { return std::get<AppError::InvalidDestination>(e.value).reason; }

TEST(CopyDestination, TextFaults) {
  struct Case {
    std::string dest;
    const char* reason;  // null: no fault
  } cases[] = {
      {"", "the destination folder is not set"},
      {std::string("/d/nul\0tail", 11), "the destination path holds a NUL character"},
      {std::string("\0", 1), "the destination path holds a NUL character"},
      {"/d/out", nullptr},
      {"relative", nullptr},
      {" ", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dest);
    auto fault = destination_text_fault(c.dest);
    if (!c.reason) {
      EXPECT_FALSE(fault);
      continue;
    }
    ASSERT_TRUE(fault);
    EXPECT_EQ(reason(*fault), c.reason);
  }
}

TEST(CopyDestination, LexicallyAtOrBelow) {
  struct Case {
    const char* folder;
    const char* root;
    bool inside;
  } cases[] = {
      {"/vl", "/vl", true},
      {"/vl/", "/vl", true},
      {"/vl", "/vl/", true},
      {"/vl/Media/A", "/vl", true},
      {"/vl/Media/A", "/vl/Media/", true},
      {"/vl-copy", "/vl", false},  // a sibling that only begins like the source
      {"/vlx/out", "/vl", false},
      {"/", "/vl", false},
      {"/other/vl", "/vl", false},
      {"/vl/out", "", false},
      {"", "/vl", false},
      {"/VL/out", "/vl", false},  // names compare as written
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " in " + c.root);
    EXPECT_EQ(lexically_at_or_below(c.folder, c.root), c.inside);
  }
}

TEST(CopyDestination, PreparedOnDisk) {
  test::TempDir dir;
  const fs::path source = dir / "vl";
  fs::create_directories(source / "Media");
  fs::create_directory_symlink(source, dir / "link");

  // Missing folders are created, all the way down.
  auto made = prepare_copy_destination((dir / "out" / "a" / "b").string(), source);
  ASSERT_TRUE(made) << made.error().kind();
  EXPECT_EQ(*made, dir / "out" / "a" / "b");
  EXPECT_TRUE(fs::is_directory(*made));
  EXPECT_TRUE(prepare_copy_destination(made->string(), source));  // an existing one is fine too

  // At or below the source, also through a link or a detour, refused before anything is made.
  for (const fs::path& inside : {source, source / "Media" / "copy", dir / "link" / "out", source / "x" / ".." / "y"}) {
    SCOPED_TRACE(inside.string());
    auto r = prepare_copy_destination(inside.string(), source);
    ASSERT_FALSE(r);
    EXPECT_EQ(reason(r.error()), "the destination lies inside the source installation");
  }
  EXPECT_FALSE(fs::exists(source / "Media" / "copy"));
  EXPECT_FALSE(fs::exists(source / "out"));
  EXPECT_FALSE(fs::exists(source / "y"));
  // Climbing back into the source from folders that would be made first.
  auto climbing = prepare_copy_destination((dir / "out" / "new" / ".." / ".." / "vl" / "z").string(), source);
  ASSERT_FALSE(climbing);
  EXPECT_EQ(reason(climbing.error()), "the destination lies inside the source installation");
  EXPECT_FALSE(fs::exists(dir / "out" / "new"));

  // A file in the way: the system's own text.
  test::write_file(dir / "file", "x");
  auto blocked = prepare_copy_destination((dir / "file" / "sub").string(), source);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(reason(blocked.error()).ends_with(")")) << reason(blocked.error());

  // The text faults come first.
  auto empty = prepare_copy_destination("", source);
  ASSERT_FALSE(empty);
  EXPECT_EQ(reason(empty.error()), "the destination folder is not set");
}

// On a drive that ignores letter case, the source typed in any case is the source: every such
// destination is refused, and nothing is made in the source.
TEST(CopyDestination, TheSourceInAnyLetterCaseIsRefusedOnADriveIgnoringCase) {
  test::TempDir dir;
  test::DriveImage drive(test::DriveKind::exfat, dir.path());
  if (!drive.mounted()) GTEST_SKIP() << drive.reason();
  const fs::path source = drive.path() / "Velarro";
  test::write_file(source / "Settings" / "Global.ini", "x");
  test::write_file(source / "Media" / "A" / "a.png", "x");
  const auto before = test::files_below(source);
  for (const char* typed : {"Velarro", "VELARRO", "velarro/settings/backup", "VELARRO/Media", "velarro/MEDIA/a/copy",
                            "new/../velarro/x", "Velarro/Settings/../media/../SETTINGS"}) {
    SCOPED_TRACE(typed);
    auto r = prepare_copy_destination((drive.path() / typed).string(), source);
    ASSERT_FALSE(r);
    EXPECT_EQ(reason(r.error()), "the destination lies inside the source installation");
  }
  EXPECT_EQ(test::files_below(source), before);
  EXPECT_FALSE(fs::exists(source / "Settings" / "backup"));
  EXPECT_FALSE(fs::exists(source / "x"));
  EXPECT_FALSE(fs::exists(drive.path() / "new"));
  // A sibling that only differs from the source by more than case is a destination like any.
  EXPECT_TRUE(prepare_copy_destination((drive.path() / "velarro-copy").string(), source));
}

}  // namespace
}  // namespace quorvel

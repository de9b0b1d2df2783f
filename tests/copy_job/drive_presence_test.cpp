// A destination that refuses writes for being read-only: the drive went away under its mount
// when it was writable at the job's start (a pulled stick's ext4 turns read-only), and is simply
// there when it already was read-only.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>

#include "copy_job/drive_presence.h"
#include "support/scratch_mount.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

TEST(DrivePresence, ReadOnlyRefusalsMeanTheDriveWentAwayOnlyWhenItWasWritable) {
  struct Case {
    int code;
    bool was_writable;
    bool gone;
  } cases[] = {
      {EROFS, true, true}, {EROFS, false, false}, {EIO, false, true}, {EACCES, true, false}, {ENOSPC, true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(may_mean_drive_gone(std::error_code(c.code, std::generic_category()), c.was_writable), c.gone)
        << c.code << " " << c.was_writable;
}

TEST(DrivePresence, AReadOnlyDestinationAnswersOnlyWhenItWasReadOnlyFromTheStart) {
  test::TempDir tmp;
  test::ScratchMount drive(tmp / "drive");
  if (!drive.mounted()) GTEST_SKIP() << drive.reason();
  std::filesystem::create_directories(drive.path() / "dest");
  DeviceRoot root{.mount = drive.path(), .folder = drive.path() / "dest", .link_allowed = false, .written = true,
                  .was_writable = true};
  EXPECT_TRUE(root_answers(root));
  ASSERT_EQ(::mount(nullptr, drive.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  EXPECT_FALSE(root_answers(root));
  root.was_writable = false;
  EXPECT_TRUE(root_answers(root));
  // The probe leaves nothing behind on a drive that takes it.
  ASSERT_EQ(::mount(nullptr, drive.path().c_str(), nullptr, MS_REMOUNT, nullptr), 0) << std::strerror(errno);
  root.was_writable = true;
  EXPECT_TRUE(root_answers(root));
  EXPECT_TRUE(std::filesystem::is_empty(drive.path() / "dest"));
}

}  // namespace
}  // namespace quorvel

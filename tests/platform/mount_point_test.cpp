// Device roots: the mount point that holds a path, present only while it is mounted there.
#include <gtest/gtest.h>

#include "platform/mount_point.h"
#include "support/scratch_mount.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

TEST(MountPoint, RootIsAlwaysPresentAndPlainFoldersAreNoMountPoints) {
  test::TempDir tmp;
  test::write_file(tmp / "file", "x");
  EXPECT_TRUE(mount_point_present("/"));
  EXPECT_FALSE(mount_point_present(tmp / "file"));
  EXPECT_FALSE(mount_point_present(tmp / "missing"));
  const fs::path holder = mount_point_of(tmp.path());
  EXPECT_TRUE(mount_point_present(holder));
  // A path that does not exist yet is judged by the folder that would hold it.
  EXPECT_EQ(mount_point_of(tmp / "not/yet/made"), holder);
  EXPECT_EQ(mount_point_of(tmp / "file"), holder);
}

TEST(MountPoint, AMountedFolderIsItsOwnRootUntilItIsTakenAway) {
  test::TempDir tmp;
  test::ScratchMount drive(tmp / "drive");
  if (!drive.mounted()) GTEST_SKIP() << drive.reason();
  fs::create_directories(tmp / "drive/build/sub");
  EXPECT_EQ(mount_point_of(tmp / "drive/build/sub"), tmp / "drive");
  EXPECT_EQ(mount_point_of(tmp / "drive"), tmp / "drive");
  EXPECT_TRUE(mount_point_present(tmp / "drive"));
  // Still a folder after a lazy unmount, but on its parent's device.
  ASSERT_TRUE(drive.detach());
  EXPECT_TRUE(fs::is_directory(tmp / "drive"));
  EXPECT_FALSE(mount_point_present(tmp / "drive"));
  ASSERT_TRUE(drive.mount_fresh());
  EXPECT_TRUE(mount_point_present(tmp / "drive"));
}

}  // namespace
}  // namespace quorvel

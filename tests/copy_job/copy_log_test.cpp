// The copy log file: a numbered name when the planned one is taken, and never a log below a
// drive that went away.
#include <gtest/gtest.h>

#include "copy_job/copy_log.h"
#include "fs/held_folder.h"
#include "support/scratch_mount.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

TEST(CopyLog, NumberedNamesPutTheNumberBeforeTheExtension) {
  EXPECT_EQ(numbered_log_name("Quorvel-1700000000.log", 1), "Quorvel-1700000000.log");
  EXPECT_EQ(numbered_log_name("Quorvel-1700000000.log", 2), "Quorvel-1700000000-2.log");
  EXPECT_EQ(numbered_log_name("Quorvel-1700000000.log", 10), "Quorvel-1700000000-10.log");
  EXPECT_EQ(numbered_log_name("log", 3), "log-3");
}

// Two jobs within one second plan the same name: each keeps its own log.
TEST(CopyLog, ATakenNameGetsTheFirstFreeNumber) {
  test::TempDir tmp;
  auto held = HeldFolder::open(tmp.path(), false);
  ASSERT_TRUE(held);
  EXPECT_EQ(write_new_log(**held, "Quorvel-5.log", whole_text("first")), "Quorvel-5.log");
  EXPECT_EQ(write_new_log(**held, "Quorvel-5.log", whole_text("second")), "Quorvel-5-2.log");
  test::write_file(tmp / "Quorvel-5-3.log", "someone else's");
  EXPECT_EQ(write_new_log(**held, "Quorvel-5.log", whole_text("fourth")), "Quorvel-5-4.log");
  EXPECT_EQ(test::read_file(tmp / "Quorvel-5.log"), "first");
  EXPECT_EQ(test::read_file(tmp / "Quorvel-5-2.log"), "second");
  EXPECT_EQ(test::read_file(tmp / "Quorvel-5-3.log"), "someone else's");
  EXPECT_EQ(test::read_file(tmp / "Quorvel-5-4.log"), "fourth");
  ASSERT_TRUE(rewrite_log(**held, "Quorvel-5-2.log", whole_text("second, and one more line")));
  EXPECT_EQ(test::read_file(tmp / "Quorvel-5-2.log"), "second, and one more line");
}

TEST(CopyLog, NeverLandsBelowADriveThatWentAway) {
  test::TempDir tmp;
  test::ScratchMount drive(tmp / "drive");
  if (!drive.mounted()) GTEST_SKIP() << drive.reason();
  const fs::path dest = drive.path() / "build";
  fs::create_directories(dest);
  auto opened = HeldFolder::open(dest, false);
  ASSERT_TRUE(opened);
  const std::shared_ptr<const HeldFolder> held = *opened;
  const DeviceRoot root = destination_root(dest, held.get());
  ASSERT_EQ(root.mount, drive.path());
  auto folder = log_folder(held, root);
  ASSERT_EQ(folder, held);
  EXPECT_EQ(write_new_log(*folder, "Quorvel-1.log", whole_text("first")), "Quorvel-1.log");
  EXPECT_EQ(test::read_file(dest / "Quorvel-1.log"), "first");

  // Gone as with `umount -l`; the folder made again on the disk below must not take the log.
  ASSERT_TRUE(drive.detach());
  fs::create_directories(dest);
  EXPECT_EQ(log_folder(held, root), nullptr);

  // A drive back in its place takes it, through a handle opened on it.
  ASSERT_TRUE(drive.mount_fresh());
  fs::create_directories(dest);
  folder = log_folder(held, root);
  ASSERT_NE(folder, nullptr);
  EXPECT_NE(folder, held);
  EXPECT_EQ(write_new_log(*folder, "Quorvel-3.log", whole_text("third")), "Quorvel-3.log");
  EXPECT_EQ(test::read_file(dest / "Quorvel-3.log"), "third");

  // A link put in the folder's place is no folder to write to.
  fs::rename(dest, drive.path() / "moved");
  fs::create_directories(tmp / "elsewhere");
  fs::create_directory_symlink(tmp / "elsewhere", dest);
  EXPECT_EQ(log_folder(held, root), nullptr);
}

}  // namespace
}  // namespace quorvel

// Copies handed back complete in closed temporaries: no final name until renamed, nothing of
// the older file lost when one is dropped, no descriptor kept per pending file; the write-back
// bound and the cancel between pieces.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "fs/copy_one_file.h"
#include "fs/held_folder.h"
#include "fs/pending_file.h"
#include "fs/write_back.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

struct Pending : ::testing::Test {
  test::TempDir tmp;
  fs::path src = tmp / "src", dst = tmp / "dst";
  std::shared_ptr<const HeldFolder> held;
  Pending() {
    test::write_file(src / "a.bin", std::string(3000, 'a'));
    test::write_file(src / "b.bin", std::string(5000, 'b'));
    test::write_file(dst / "b.bin", "older b");
    held = *HeldFolder::open(dst, false);
  }
  PendingFile copied(const char* name, std::uint64_t bytes, bool replaces) {
    auto outcome = copy_one_file(src / name, dst / name, CopyContext{.held = held.get(), .hold = true});
    EXPECT_TRUE(std::holds_alternative<CopyHeld>(outcome)) << name;
    if (!std::holds_alternative<CopyHeld>(outcome)) return {};
    PendingFile file = std::get<CopyHeld>(outcome).file;
    EXPECT_EQ(file.bytes, bytes);
    EXPECT_EQ(file.replaces, replaces);
    EXPECT_EQ(file.name, name);
    EXPECT_EQ(file.temp, temp_name_for(name));
    return file;
  }
};

TEST_F(Pending, NoFinalNameUntilRenamedThenTheWholeFile) {
  const PendingFile a = copied("a.bin", 3000, false);
  const PendingFile b = copied("b.bin", 5000, true);
  EXPECT_EQ(names_in(dst), (std::vector<std::string>{".qv-a.bin", ".qv-b.bin", "b.bin"}));
  EXPECT_EQ(test::read_file(dst / "b.bin"), "older b");
  EXPECT_EQ(sync_pending_data(a), 0);
  EXPECT_EQ(sync_pending_data(b), 0);
  EXPECT_EQ(rename_pending(a), 0);
  EXPECT_EQ(rename_pending(b), 0);
  EXPECT_EQ(sync_landed(b), 0);
  EXPECT_EQ(names_in(dst), (std::vector<std::string>{"a.bin", "b.bin"}));
  EXPECT_EQ(test::read_file(dst / "a.bin"), std::string(3000, 'a'));
  EXPECT_EQ(test::read_file(dst / "b.bin"), std::string(5000, 'b'));
}

TEST_F(Pending, ADroppedCopyLeavesTheOlderFileAndNoTemporary) {
  const PendingFile b = copied("b.bin", 5000, true);
  discard_pending(b);
  EXPECT_EQ(names_in(dst), std::vector<std::string>{"b.bin"});
  EXPECT_EQ(test::read_file(dst / "b.bin"), "older b");
  EXPECT_EQ(rename_pending(b), ENOENT);
}

// A pending file keeps its folder's handle and nothing else: what stays open per pending file
// is one handle, and none once its folder's handle is shared.
TEST_F(Pending, APendingFileKeepsNoDescriptorOfItsOwn) {
  std::vector<PendingFile> pending;
  const std::size_t before = open_descriptors();
  for (int i = 0; i < 50; ++i) {
    const auto name = fmt::format("f{}.bin", i);
    test::write_file(src / name, "x");
    auto outcome = copy_one_file(src / name, dst / "many" / name, CopyContext{.held = held.get(), .hold = true});
    ASSERT_TRUE(std::holds_alternative<CopyHeld>(outcome));
    pending.push_back(std::get<CopyHeld>(outcome).file);
    // Shared as the job's landing shares the handles of one folder.
    if (i > 0) pending.back().folder = pending.front().folder;
  }
  EXPECT_EQ(open_descriptors(), before + 1);
  for (const PendingFile& f : pending) ASSERT_EQ(rename_pending(f), 0);
  EXPECT_EQ(names_in(dst / "many").size(), 50u);
}

TEST(DriveWatch, SyncfsReachesALocalDrive) {
  test::TempDir tmp;
  Fd folder;
  ASSERT_EQ(open_folder_below(AT_FDCWD, tmp.path().native(), false, folder), 0);
  Fd watch = open_drive_watch(folder.get());
  ASSERT_TRUE(watch.ok());
  EXPECT_TRUE(syncfs_reaches_drive(watch.get()));  // the tests' folder is on no FUSE drive
  EXPECT_EQ(sync_drive(watch.get()), 0);
  EXPECT_EQ(sync_drive(-1), EBADF);
}

// The data on its way to the drive never passes the bound, however long the file: the writer's
// own, or the drive's (set from its pace) where that is lower. A file of more than one piece is
// on the drive when it is handed over; a small one is left whole to the landing's
// flush, with nothing on its way.
TEST(WriteBack, NoMoreThanTheBoundIsOnItsWayAtAnyTime) {
  for (const std::uint64_t drive_bound : {std::uint64_t{0}, std::uint64_t{512} << 10}) {
    test::TempDir tmp;
    test::write_file(tmp / "big.bin", std::string(12 << 20, 'w'));
    test::write_file(tmp / "small.bin", std::string(32 << 10, 's'));
    FlushGate gate;
    gate.set_in_flight_bound(drive_bound);
    WriteBack write_back(write_back_bound, &gate);
    const std::uint64_t bound = drive_bound ? drive_bound : write_back_bound;
    std::uint64_t most = 0;
    CopyContext ctx{.hold = true};
    ctx.data.piece = 256 << 10;
    ctx.data.write_back = &write_back;
    ctx.data.after_piece = [&](std::uint64_t) { most = std::max(most, write_back.in_flight()); };
    auto outcome = copy_one_file(tmp / "big.bin", tmp / "out/big.bin", ctx);
    ASSERT_TRUE(std::holds_alternative<CopyHeld>(outcome));
    EXPECT_GT(most, 0u);
    EXPECT_LE(most, bound);
    // The closed file's pieces are on the drive, and forgotten.
    EXPECT_EQ(write_back.in_flight(), 0u);
    const PendingFile& file = std::get<CopyHeld>(outcome).file;
    EXPECT_TRUE(file.written_back);
    ASSERT_EQ(sync_pending_data(file), 0);
    ASSERT_EQ(rename_pending(file), 0);
    EXPECT_EQ(test::read_file(tmp / "out/big.bin"), std::string(12 << 20, 'w'));

    most = 0;
    ctx.data.piece = 1 << 20;
    auto small = copy_one_file(tmp / "small.bin", tmp / "out/small.bin", ctx);
    ASSERT_TRUE(std::holds_alternative<CopyHeld>(small));
    EXPECT_EQ(most, 0u);
    EXPECT_FALSE(std::get<CopyHeld>(small).file.written_back);
    EXPECT_EQ(gate.failures(), 0u);
  }
}

// A cancel stops a long copy between pieces, leaving the older file and no temporary; a file of
// one piece is finished.
TEST(CopyCancel, ALongCopyStopsBetweenPiecesAndAOnePieceFileIsFinished) {
  test::TempDir tmp;
  test::write_file(tmp / "big.bin", std::string(1 << 20, 'n'));
  test::write_file(tmp / "dst/big.bin", "older");
  std::atomic<bool> cancel{false};
  CopyContext ctx;
  ctx.data.piece = 64 << 10;
  ctx.data.cancel = &cancel;
  ctx.data.after_piece = [&](std::uint64_t) { cancel.store(true); };
  const auto outcome = copy_one_file(tmp / "big.bin", tmp / "dst/big.bin", ctx);
  ASSERT_TRUE(std::holds_alternative<CopyFailed>(outcome));
  EXPECT_EQ(std::get<CopyFailed>(outcome).error.code.value(), ECANCELED);
  EXPECT_EQ(names_in(tmp / "dst"), std::vector<std::string>{"big.bin"});
  EXPECT_EQ(test::read_file(tmp / "dst/big.bin"), "older");

  ctx.data.piece = 2 << 20;
  EXPECT_EQ(copy_one_file(tmp / "big.bin", tmp / "dst/big.bin", ctx), CopyOutcome(CopyReplaced{1 << 20}));
}

}  // namespace
}  // namespace quorvel

// Copies held in a landing batch: no final name before the batch lands, the names all at once
// after it, nothing left behind when it is dropped or when its folder moved away; the write-back
// bound and the cancel between pieces.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "fs/copy_one_file.h"
#include "fs/held_folder.h"
#include "fs/landing_batch.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sorted so the expected lists below can be written in byte order, whatever order the listing
// returns.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Held : ::testing::Test {
  test::TempDir tmp;
  fs::path src = tmp / "src", dst = tmp / "dst";
  std::shared_ptr<const HeldFolder> held;
  LandingBatch batch;
  Held() {
    test::write_file(src / "a.bin", std::string(3000, 'a'));
    test::write_file(src / "b.bin", std::string(5000, 'b'));
    test::write_file(dst / "b.bin", "older b");
    held = *HeldFolder::open(dst, false);
  }
  // Both copies made into the batch.
  void hold_both() {
    // The tags 7 and 9 are echoed back by land and abandon, which is how the tests below tell the
    // two results apart; true marks b's copy as replacing the older b.bin.
    EXPECT_EQ(copy_one_file(src / "a.bin", dst / "a.bin", CopyContext{.held = held.get(), .landing = &batch, .tag = 7}),
              CopyOutcome(CopyHeld{3000, false}));
    EXPECT_EQ(copy_one_file(src / "b.bin", dst / "b.bin", CopyContext{.held = held.get(), .landing = &batch, .tag = 9}),
              CopyOutcome(CopyHeld{5000, true}));
  }
};

TEST_F(Held, NoFinalNameUntilTheBatchLandsThenAllOfThem) {
  hold_both();
  // Before landing, each copy sits under a .qv- temporary name beside the untouched older b.bin.
  EXPECT_EQ(names_in(dst), (std::vector<std::string>{".qv-a.bin", ".qv-b.bin", "b.bin"}));
  EXPECT_EQ(test::read_file(dst / "b.bin"), "older b");
  // land returns one result per held copy, in the order they were held, and leaves the batch
  // empty.
  const auto landed = batch.land(held.get());
  ASSERT_EQ(landed.size(), 2u);
  EXPECT_EQ(landed[0].tag, 7u);
  EXPECT_EQ(landed[0].bytes, 3000u);
  EXPECT_EQ(landed[0].error, 0);
  EXPECT_EQ(landed[1].tag, 9u);
  EXPECT_EQ(landed[1].error, 0);
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(names_in(dst), (std::vector<std::string>{"a.bin", "b.bin"}));
  EXPECT_EQ(test::read_file(dst / "b.bin"), std::string(5000, 'b'));
}

TEST_F(Held, ADroppedBatchLeavesTheOlderFilesAndNoTemporary) {
  hold_both();
  // abandon returns the tags of the dropped copies in hold order and removes their temporaries.
  EXPECT_EQ(batch.abandon(), (std::vector<std::size_t>{7, 9}));
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(names_in(dst), std::vector<std::string>{"b.bin"});
  EXPECT_EQ(test::read_file(dst / "b.bin"), "older b");
  EXPECT_TRUE(batch.land(held.get()).empty());
}

TEST_F(Held, AFolderThatMovedAwayLandsNothing) {
  hold_both();
  // With dst renamed away, no copy lands: each result carries ENODEV and the moved folder keeps
  // only the older b.bin, its temporaries gone.
  fs::rename(dst, tmp / "moved");
  const auto landed = batch.land(held.get());
  ASSERT_EQ(landed.size(), 2u);
  for (const auto& l : landed) EXPECT_EQ(l.error, ENODEV);
  EXPECT_EQ(names_in(tmp / "moved"), std::vector<std::string>{"b.bin"});
  EXPECT_EQ(test::read_file(tmp / "moved/b.bin"), "older b");
}

TEST(LandingLimits, ABatchIsFullByBytesByFilesOrByAge) {
  struct Case {
    const char* what;
    LandingLimits limits;
    int files;
    bool full;
  } cases[] = {
      {"under every limit", {.bytes = 1 << 20, .files = 3, .age = 1h}, 2, false},
      {"bytes", {.bytes = 150, .files = 10, .age = 1h}, 2, true},
      {"files", {.bytes = 1 << 20, .files = 2, .age = 1h}, 2, true},
      {"age", {.bytes = 1 << 20, .files = 10, .age = 0ms}, 1, true},
  };
  for (const auto& c : cases) {
    test::TempDir tmp;
    // Each hold below counts 100 bytes, so two files make 200 bytes, past the 150 byte limit but
    // under 1 MiB; reaching the file limit of 2 already counts as full, and an age of 0ms makes
    // even one held file full.
    LandingBatch batch(c.limits);
    EXPECT_FALSE(batch.full()) << c.what;  // an empty batch never is
    Fd folder;
    ASSERT_EQ(open_folder_below(AT_FDCWD, tmp.path().native(), false, folder), 0);
    for (int i = 0; i < c.files; ++i) {
      // Each temporary gets its own duplicate of the folder descriptor, so the folder's Fd stays
      // open for the next one.
      auto temp = std::make_unique<TempFile>(Fd(::dup(folder.get())), fmt::format("f{}", i), 0600);
      batch.hold(std::move(temp), 100, static_cast<std::size_t>(i));
    }
    EXPECT_EQ(batch.full(), c.full) << c.what;
  }
}

// The data on its way to the drive never passes the bound, however long the file.
TEST(WriteBack, NoMoreThanTheBoundIsOnItsWayAtAnyTime) {
  test::TempDir tmp;
  test::write_file(tmp / "big.bin", std::string(12 << 20, 'w'));
  LandingBatch batch;
  constexpr std::uint64_t bound = write_back_bound;
  std::uint64_t most = 0;
  CopyContext ctx{.landing = &batch};
  // 256 KiB pieces split the 12 MiB file into 48, giving after_piece 48 chances to sample what is
  // in flight.
  ctx.data.piece = 256 << 10;
  ctx.data.after_piece = [&](std::uint64_t) { most = std::max(most, batch.write_back().in_flight()); };
  // false because out/big.bin did not exist before the copy.
  ASSERT_EQ(copy_one_file(tmp / "big.bin", tmp / "out/big.bin", ctx), CopyOutcome(CopyHeld{12u << 20, false}));
  // A peak above zero shows pieces really went through write-back, so the bound check below is not
  // vacuous.
  EXPECT_GT(most, 0u);
  EXPECT_LE(most, bound);
  // A null folder still lands the copy under its final name, and afterwards nothing stays in
  // flight.
  ASSERT_EQ(batch.land(nullptr).at(0).error, 0);
  EXPECT_EQ(batch.write_back().in_flight(), 0u);
  EXPECT_EQ(test::read_file(tmp / "out/big.bin"), std::string(12 << 20, 'w'));
}

// A cancel stops a long copy between pieces, leaving the older file and no temporary; a file of
// one piece is finished.
TEST(CopyCancel, ALongCopyStopsBetweenPiecesAndAOnePieceFileIsFinished) {
  test::TempDir tmp;
  test::write_file(tmp / "big.bin", std::string(1 << 20, 'n'));
  test::write_file(tmp / "dst/big.bin", "older");
  std::atomic<bool> cancel{false};
  CopyContext ctx;
  // 64 KiB pieces make sixteen of the 1 MiB file; the callback sets cancel after the first, so the
  // copy stops long before the end.
  ctx.data.piece = 64 << 10;
  ctx.data.cancel = &cancel;
  ctx.data.after_piece = [&](std::uint64_t) { cancel.store(true); };
  const auto outcome = copy_one_file(tmp / "big.bin", tmp / "dst/big.bin", ctx);
  ASSERT_TRUE(std::holds_alternative<CopyFailed>(outcome));
  EXPECT_EQ(std::get<CopyFailed>(outcome).error.code.value(), ECANCELED);
  // Only the older file remains: the cancelled copy's temporary is removed.
  EXPECT_EQ(names_in(tmp / "dst"), std::vector<std::string>{"big.bin"});
  EXPECT_EQ(test::read_file(tmp / "dst/big.bin"), "older");

  // cancel is still set from the first run, yet one 2 MiB piece holds the whole 1 MiB file, so the
  // copy finishes and replaces the older file.
  ctx.data.piece = 2 << 20;
  EXPECT_EQ(copy_one_file(tmp / "big.bin", tmp / "dst/big.bin", ctx), CopyOutcome(CopyReplaced{1 << 20}));
}

}  // namespace
}  // namespace quorvel

// Selection sizes from a hand-made scan cache: media switches, shared ROM folders, ROM entry
// choices, only-media-with-ROMs, and the command's reply.
#include "commands/selection_sizes.h"

#include <gtest/gtest.h>

#include "commands/command_bodies.h"

namespace quorvel {
namespace {

// All three wheels list this folder, and its scanned entries total 1000 (Alpha.zip 600 plus
// Beta.v1.ZIP 400).
const std::string kShared = "/roms/shared";
const std::string kOwnB = "/roms/b";

// Wheels A, B, C in scan order; A and B (and C) list the shared folder, B also its own.
ScanCache make_cache() {
  ScanCache c;
  c.wheel_names = {"A", "B", "C"};
  // A's media sums to 800 with both folders on (300 + 500). The second map gives the 150 (100 +
  // 50) that the min_wheel_media test expects. The stem map is what only_media_with_roms takes
  // off.
  c.wheel_index["A"] = WheelIndex{{kShared}, {{"Images", 300}, {"Video", 500}}, {{"Images", 100}, {"Video", 50}},
                                  {{"alpha", 50}, {"beta", 70}, {"default", 30}}};
  c.wheel_index["B"] = WheelIndex{{kShared, kOwnB}, {{"Video", 40}}, {{"Video", 40}}, {{"zeta", 100}}};
  // "/roms/not-scanned" has no rom_roots entry, and C's expected rom of 0 shows that such a folder
  // adds nothing.
  c.wheel_index["C"] = WheelIndex{{kShared, "/roms/not-scanned"}, {}, {}, {}};
  // The shared root has two files and no folders. B's root holds the file ".hidden" (5) and the
  // folder "Zeta.Set" (20), for a total of 25.
  c.rom_roots[kShared] = RomRootIndex{{{"Alpha.zip", 600}, {"Beta.v1.ZIP", 400}}, {}, 1000};
  c.rom_roots[kOwnB] = RomRootIndex{{{".hidden", 5}}, {{"Zeta.Set", 20}}, 25};
  return c;
}

// Only the named wheels are checked. Options, overrides and folder selections keep their defaults,
// so each test adds just what it checks.
Selection check(std::initializer_list<const char*> names) {
  Selection s;
  for (auto n : names) s.wheels[n].checked = true;
  return s;
}

TEST(SelectionSizes, NothingCheckedGivesNothing) {
  ScanCache c = make_cache();
  // An unchecked wheel and a checked name absent from the scan both add nothing, so the result
  // equals a default SelectionSizes.
  EXPECT_EQ(compute_selection_sizes(Selection{}, c), SelectionSizes{});
  Selection unchecked;
  unchecked.wheels["A"].checked = false;
  unchecked.wheels["Ghost"].checked = true;  // not in the scan
  EXPECT_EQ(compute_selection_sizes(unchecked, c), SelectionSizes{});
}

TEST(SelectionSizes, SharedFolderCountsOnceUnderTheFirstClaimer) {
  ScanCache c = make_cache();
  SelectionSizes s = compute_selection_sizes(check({"A", "B", "C"}), c);
  SelectionSizes want;
  // A claims the shared folder first, so it holds the 1000. B's rom is only its own 25, with the
  // shared 1000 reported as rom_shared and named after A. C has no media and only shared or
  // unscanned folders, so it gets 0/0.
  want.per_wheel["A"] = {800, 1000, 0, std::nullopt};
  want.per_wheel["B"] = {40, 25, 1000, "A"};
  want.per_wheel["C"] = {0, 0, 1000, "A"};
  // rom_shared is not added to the total, so the shared 1000 is counted once.
  want.total = 800 + 1000 + 40 + 25;
  EXPECT_EQ(s, want);

  // Without A, B claims the shared folder and C names B.
  SelectionSizes without_a = compute_selection_sizes(check({"B", "C"}), c);
  // With A unchecked, B becomes the first claimer: 1000 shared + 25 own = 1025. C then reports B's
  // shared part, 1025 - 25 = 1000.
  EXPECT_EQ(without_a.per_wheel.at("B"), (WheelSizes{40, 1025, 0, std::nullopt}));
  EXPECT_EQ(without_a.per_wheel.at("C"), (WheelSizes{0, 0, 1025 - 25, "B"}));
}

TEST(SelectionSizes, MediaSwitchesAndMinimalMedia) {
  ScanCache c = make_cache();
  Selection s = check({"A"});
  // Turning Video off leaves only Images, 300.
  s.wheels["A"].media_overrides = {{"Video", false}};
  EXPECT_EQ(compute_selection_sizes(s, c).per_wheel.at("A").media, 300u);
  // With min_wheel_media the sizes come from the second map, Images 100 + Video 50 = 150.
  s.options.min_wheel_media = true;
  s.wheels["A"].media_overrides = {{"Video", true}};
  EXPECT_EQ(compute_selection_sizes(s, c).per_wheel.at("A").media, 150u);
  // "video" does not match "Video", so Video stays on and the result is still 150.
  s.wheels["A"].media_overrides = {{"video", false}};  // keys are exact
  EXPECT_EQ(compute_selection_sizes(s, c).per_wheel.at("A").media, 150u);
}

TEST(SelectionSizes, RomEntryChoicesPerFolder) {
  ScanCache c = make_cache();
  // Each case may store a folder record under `key` and expects A's rom size. With default off and
  // Alpha on, the size is 600. With default on and Alpha off, it is 400. All off gives 0. Switches
  // for names the folder lacks are ignored, so only Beta's 400 counts. A key differing in case
  // leaves the folder fully counted at 1000.
  struct Case {
    std::optional<RomFolderSel> record;
    std::string key;
    std::uint64_t rom;
  } cases[] = {
      {std::nullopt, kShared, 1000},
      {RomFolderSel{false, {{"Alpha.zip", true}}}, kShared, 600},
      {RomFolderSel{true, {{"Alpha.zip", false}}}, kShared, 400},
      {RomFolderSel{false, {}}, kShared, 0},
      // Switches for names that the folder does not hold, before, between and after its entries.
      {RomFolderSel{false, {{"Aardvark", true}, {"Beta.v1.ZIP", true}, {"Zulu", true}}}, kShared, 400},
      {RomFolderSel{true, {{"0", false}, {"Alpha.zip", false}, {"B", true}, {"zzz", false}}}, kShared, 400},
      {RomFolderSel{false, {}}, "/ROMS/SHARED", 1000},  // a key differing in case is not the folder's
  };
  for (const auto& k : cases) {
    Selection s = check({"A"});
    // With no record the folder counts whole, as in the first case.
    if (k.record) s.rom_folder_sel[k.key] = *k.record;
    EXPECT_EQ(compute_selection_sizes(s, c).per_wheel.at("A").rom, k.rom) << k.key;
  }
}

TEST(SelectionSizes, FolderClaimedWithNothingSelectedStillNamesTheClaimer) {
  ScanCache c = make_cache();
  Selection s = check({"A", "B"});
  // With every entry off, A's rom is 0 and B's rom_shared is 0. B still names A as the claimer.
  s.rom_folder_sel[kShared] = RomFolderSel{false, {}};
  auto sizes = compute_selection_sizes(s, c);
  EXPECT_EQ(sizes.per_wheel.at("A"), (WheelSizes{800, 0, 0, std::nullopt}));
  EXPECT_EQ(sizes.per_wheel.at("B"), (WheelSizes{40, 25, 0, "A"}));
}

TEST(SelectionSizes, RepeatedFolderInOneWheelCountsOnceAndNamesNoOne) {
  ScanCache c = make_cache();
  // A lists the shared folder twice. It is still counted once (1000, not 2000), and A does not
  // name itself as the claimer.
  c.wheel_index["A"].rom_folder_keys = {kShared, kShared};
  auto sizes = compute_selection_sizes(check({"A", "B"}), c);
  EXPECT_EQ(sizes.per_wheel.at("A"), (WheelSizes{800, 1000, 0, std::nullopt}));
  EXPECT_EQ(sizes.per_wheel.at("B"), (WheelSizes{40, 25, 1000, "A"}));
  EXPECT_EQ(sizes.total, 800u + 1000 + 40 + 25);
}

TEST(SelectionSizes, OnlyMediaWithRomsTakesOffMediaOfUnchosenGames) {
  ScanCache c = make_cache();
  Selection s = check({"A"});
  s.options.only_media_with_roms = true;
  // Only Alpha.zip is chosen, giving the stem set {alpha}. Beta's 70 comes off 800. "default"
  // matches no ROM but is kept.
  s.rom_folder_sel[kShared] = RomFolderSel{false, {{"Alpha.zip", true}}};
  // Stems {alpha}: beta (70) goes, default stays.
  EXPECT_EQ(compute_selection_sizes(s, c).per_wheel.at("A").media, 800u - 70);

  // Beta.v1.ZIP gives the stem beta.v1, which is not beta.
  s.rom_folder_sel[kShared] = RomFolderSel{false, {{"Beta.v1.ZIP", true}}};
  // No stem is alpha or beta now, so both come off: 800 - 50 - 70 = 680.
  EXPECT_EQ(compute_selection_sizes(s, c).per_wheel.at("A").media, 800u - 50 - 70);

  // Floor at zero.
  c.wheel_index["A"].media_full["Images"] = 40;
  s.wheels["A"].media_overrides = {{"Video", false}};
  EXPECT_EQ(compute_selection_sizes(s, c).per_wheel.at("A").media, 0u);

  // No ROM entry selected: no reduction.
  s.rom_folder_sel[kShared] = RomFolderSel{false, {}};
  // With no entry chosen the reduction is skipped, so the full 40 remains.
  EXPECT_EQ(compute_selection_sizes(s, c).per_wheel.at("A").media, 40u);
}

TEST(SelectionSizes, StemsOfDirsAndDotFiles) {
  ScanCache c = make_cache();
  Selection s = check({"B"});
  s.options.only_media_with_roms = true;
  // B's own folder has no record, so it counts whole. The folder "Zeta.Set" keeps its dot part as
  // the stem "zeta.set", and the file ".hidden" keeps its whole name. Only "other" comes off: 100
  // - 30 = 70.
  c.wheel_index["B"].media_by_stem = {{"zeta.set", 10}, {".hidden", 20}, {"other", 30}};
  c.wheel_index["B"].media_full = {{"Video", 100}};
  s.rom_folder_sel[kShared] = RomFolderSel{false, {}};
  EXPECT_EQ(compute_selection_sizes(s, c).per_wheel.at("B").media, 70u);
}

TEST(SelectionSizesJson, MembersInOrderNamesInByteOrder) {
  SelectionSizes s;
  s.total = 42;
  // Wheel names come out in byte order, so "Z" precedes "b". A claimer's name is escaped, and no
  // claimer is written as null.
  s.per_wheel["b"] = {1, 2, 3, "Z \"q\""};
  s.per_wheel["Z"] = {4, 5, 6, std::nullopt};
  EXPECT_EQ(selection_sizes_to_json(s),
            R"({"total":42,"per_wheel":{"Z":{"media":4,"rom":5,"rom_shared":6,"rom_shared_with":null},)"
            R"("b":{"media":1,"rom":2,"rom_shared":3,"rom_shared_with":"Z \"q\""}}})");
  // An empty result still writes total and an empty per_wheel object.
  EXPECT_EQ(selection_sizes_to_json(SelectionSizes{}), R"({"total":0,"per_wheel":{}})");
}

TEST(ComputeSelectionSizesCommand, NeedsAScanThenAnswersFromIt) {
  AppState state;
  ComputeBytesArgs args{check({"C"})};
  // Without a stored scan the command fails with an error naming itself.
  auto before = run_compute_selection_sizes(args, state);
  ASSERT_FALSE(before);
  EXPECT_EQ(std::get<AppError>(before.error()), AppError::other("scan must be run before compute_selection_sizes"));

  // The cache is stored as a shared const pointer in the state's scan slot.
  state.scan.with([](KeptScan& slot) { slot = std::make_shared<const ScanCache>(make_cache()); });
  auto after = run_compute_selection_sizes(args, state);
  ASSERT_TRUE(after);
  // Alone, C is the first claimer of the shared folder: rom 1000 with no sharing, and the
  // unscanned folder adds 0.
  EXPECT_EQ(*after, R"({"total":1000,"per_wheel":{"C":{"media":0,"rom":1000,"rom_shared":0,"rom_shared_with":null}}})");
}

}  // namespace
}  // namespace quorvel

// Per-wheel plan: which wheels, media switches, minimal rules, the ROM filter, ROM entries and
// where ROM folders land.
#include <gtest/gtest.h>

#include "fs/name_lookup.h"
#include "plan/wheel_name.h"
#include "plan/wheel_plan.h"
#include "plan_view.h"
#include "support/installation_builder.h"
#include "support/wheel_scan.h"
#include "velarro/rom_folder_key.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

using test::wheel_scan;

// plan() plans the wheels into a fresh plan with an empty NameLookup and returns it as relative
// texts.
struct WheelPlanFixture : ::testing::Test {
  test::InstallationBuilder inst;
  fs::path dest = inst.base() / "dest";
  Selection sel;

  std::vector<std::string> plan(const std::vector<WheelScan>& wheels) {
    Plan p;
    plan_wheels(inst.root(), dest, wheels, sel, p, NameLookup{});
    return test::plan_view(p, inst.root(), dest);
  }
  // Always marks the wheel checked, replacing any earlier selection for that name.
  void check(const std::string& name, WheelSel ws = {}) {
    ws.checked = true;
    sel.wheels[name] = ws;
  }
};

TEST_F(WheelPlanFixture, OnlyCheckedWheelsWithPlainNames) {
  fs::path roms = inst.rom_folder(inst.base() / "roms", {{"a.zip"}});
  // Only "Arcade - Classics" is expected in the plan. Separators, drive prefixes, wildcards,
  // pipes, and the names "", "." and ".." are all passed over, and media is only made for names
  // is_plain_wheel_name accepts.
  for (auto name : {"Arcade - Classics", "Arcade/Classics", "..\\Extra", "C:\\Extra", "a*b", "", ".", "..", "q?", "x|y"}) {
    if (is_plain_wheel_name(name)) inst.media_file(name, "Video/v.mp4");
    check(name);
  }
  inst.media_file("Off", "Video/v.mp4");
  sel.wheels["Off"] = {.checked = false};
  // The unchecked wheel is scanned first. The rest follow the map's byte order of names, so the
  // first planned wheel is the only plain one.
  std::vector<WheelScan> wheels{wheel_scan("Off", {roms})};
  for (auto& [name, ws] : sel.wheels)
    if (name != "Off") wheels.push_back(wheel_scan(name, {roms}));
  // The unchecked wheel does not claim the shared ROM folder; the first planned wheel does.
  EXPECT_EQ(plan(wheels), (std::vector<std::string>{"Media/Arcade - Classics/Video/v.mp4 -> Media/Arcade - Classics/Video/v.mp4",
                                                    (inst.base() / "roms/a.zip").generic_string() +
                                                        " -> ROMs/Arcade - Classics/roms/a.zip"}));
}

TEST_F(WheelPlanFixture, RomFoldersInsideAndOutsideTheRoot) {
  fs::path inside = inst.rom_folder("Roms/MAME", {{"a.zip"}, {"sub/b.bin"}});
  fs::path outside = inst.rom_folder(inst.base() / "far/Games", {{"c.zip"}});
  fs::path root_itself = inst.root();
  inst.file("top.txt");
  check("MAME");
  check("NES");
  // The folder inside the root keeps its relative paths; the outside folder goes to
  // ROMs/MAME/Games. NES's root folder repeats Roms/MAME's files, which is why they appear twice.
  // c.zip appears only once, under MAME, the wheel that claimed its folder first.
  auto view = test::sorted(plan({wheel_scan("MAME", {inside, outside}), wheel_scan("NES", {outside, root_itself})}));
  EXPECT_EQ(view, test::sorted({"Roms/MAME/a.zip -> Roms/MAME/a.zip", "Roms/MAME/sub/b.bin -> Roms/MAME/sub/b.bin",
                                (outside / "c.zip").generic_string() + " -> ROMs/MAME/Games/c.zip",
                                "top.txt -> top.txt", "Roms/MAME/a.zip -> Roms/MAME/a.zip",
                                "Roms/MAME/sub/b.bin -> Roms/MAME/sub/b.bin"}));
}

// Folders under the source root map to the same place under the destination; others go to
// ROMs/W/<last name>. The prefix is matched per component and case-sensitively, and ".." is
// resolved first, so /src/vl/../outside counts as outside. "/" has no name and lands under "roms".
TEST(RomDestinationRoot, StaysInsideTheDestination) {
  const fs::path src = "/src/vl", dst = "/dst";
  struct Case {
    fs::path folder;
    fs::path expected;
  } cases[] = {
      {"/src/vl/Roms/MAME", "/dst/Roms/MAME"},
      {"/src/vl", "/dst"},
      {"/src/vl/", "/dst"},
      {"/src/vl2/x", "/dst/ROMs/W/x"},
      {"/src/VL/x", "/dst/ROMs/W/x"},          // letter case counts
      {"/src/vl/../outside", "/dst/ROMs/W/outside"},
      {"/src/vl/a/../../../etc", "/dst/ROMs/W/etc"},
      {"/", "/dst/ROMs/W/roms"},
      {"/games/roms/", "/dst/ROMs/W/roms"},
  };
  for (const auto& c : cases) EXPECT_EQ(rom_destination_root(c.folder, src, dst, "W"), c.expected) << c.folder;
}

TEST_F(WheelPlanFixture, EntrySelectionIsExact) {
  fs::path roms = inst.rom_folder(inst.base() / "r", {{"Alpha.zip"}, {"beta.zip"}, {"Dir/x.bin"}});
  check("W");
  // The key must be computed with the same empty NameLookup that plan() passes, or the selection
  // would not be found.
  const std::string key = velarro::rom_folder_key(roms, NameLookup{});
  // With every entry off by default, only exact override names switch entries on. BETA.zip does
  // not match beta.zip, and the Dir override brings the whole folder.
  sel.rom_folder_sel[key] = {.default_on = false, .overrides = {{"Alpha.zip", true}, {"BETA.zip", true}, {"Dir", true}}};
  EXPECT_EQ(test::sorted(plan({wheel_scan("W", {roms})})),
            test::sorted({(roms / "Alpha.zip").generic_string() + " -> ROMs/W/r/Alpha.zip",
                          (roms / "Dir/x.bin").generic_string() + " -> ROMs/W/r/Dir/x.bin"}));
}

// ROM entries are judged with links followed; a plain file keeps the length its listing gave.
TEST_F(WheelPlanFixture, RomEntriesFollowLinksWithTheirTargetsLengths) {
  fs::path roms = inst.rom_folder(inst.base() / "r", {{"plain.zip"}});
  // Rewrites plain.zip with length 3, the length its listing reports.
  inst.file(inst.base() / "r/plain.zip", 3);
  inst.file(inst.base() / "elsewhere/target.zip", 7);
  inst.file(inst.base() / "elsewhere/set/one.bin", 2);
  inst.file(inst.base() / "elsewhere/set/two.bin", 4);
  // A file link, a folder link and a dangling link. The expected sizes come from the targets
  // (linked.zip 7), the folder link expands to its two files, and the dangling link is not
  // planned.
  fs::create_symlink(inst.base() / "elsewhere/target.zip", roms / "linked.zip");
  fs::create_directory_symlink(inst.base() / "elsewhere/set", roms / "set");
  fs::create_symlink(inst.base() / "elsewhere/missing.zip", roms / "dangling.zip");
  check("W");
  Plan p;
  plan_wheels(inst.root(), dest, {wheel_scan("W", {roms})}, sel, p, NameLookup{});
  std::vector<std::string> got;
  // std::get throws on a Write, so every item here must be a copy.
  for (const auto& item : p) {
    const auto& c = std::get<PlanItem::Copy>(item.value);
    got.push_back(test::rel_text(c.dst(), dest) + " " + std::to_string(c.size));
  }
  EXPECT_EQ(test::sorted(got), test::sorted({"ROMs/W/r/plain.zip 3", "ROMs/W/r/linked.zip 7", "ROMs/W/r/set/one.bin 2",
                                             "ROMs/W/r/set/two.bin 4"}));
}

TEST_F(WheelPlanFixture, OverridesAndMinimalRules) {
  for (auto rel : {"Video/a.mp4", "Video/Other/b.mp4", "Images/Wheel/w.png", "Images/Artwork3/x.png",
                   "Images/Artwork1/y.png", "Fonts/f.ttf", "readme.txt", "notes.txt"})
    inst.media_file("W", rel);
  sel.options.min_wheel_media = true;
  // Overrides take precedence over the minimal rules. Video on keeps even Video/Other, Images off
  // drops every image, and readme.txt is switched on by name. Fonts and notes.txt fall to the
  // minimal rules and are dropped.
  check("W", {.media_overrides = {{"Video", true}, {"Images", false}, {"readme.txt", true}}});
  EXPECT_EQ(test::sorted(plan({wheel_scan("W", {}, {1})})),
            test::sorted({"Media/W/Video/a.mp4 -> Media/W/Video/a.mp4",
                          "Media/W/Video/Other/b.mp4 -> Media/W/Video/Other/b.mp4",
                          "Media/W/readme.txt -> Media/W/readme.txt"}));
  // Without overrides the minimal rules use the wheel's artwork numbers.
  sel.wheels["W"].media_overrides.clear();
  // The third argument of wheel_scan lists artwork number 1, so Artwork1 is kept and Artwork3 is
  // not. Video/Other/b.mp4 and the loose text files drop.
  EXPECT_EQ(test::sorted(plan({wheel_scan("W", {}, {1})})),
            test::sorted({"Media/W/Video/a.mp4 -> Media/W/Video/a.mp4",
                          "Media/W/Images/Wheel/w.png -> Media/W/Images/Wheel/w.png",
                          "Media/W/Images/Artwork1/y.png -> Media/W/Images/Artwork1/y.png"}));
  // An override key that differs in letter case does not match.
  sel.wheels["W"].media_overrides = {{"fonts", true}};
  // The three files are those of the previous check; "fonts" adds nothing.
  EXPECT_EQ(plan({wheel_scan("W", {}, {1})}).size(), 3u);
}

TEST_F(WheelPlanFixture, OnlyMediaWithRoms) {
  // The ROM entries are Alpha.zip, the folder Beta.v2 and ".png", which is switched off below.
  fs::path roms = inst.rom_folder(inst.base() / "r", {{"Alpha.zip"}, {"Beta.v2/disk.img"}, {".png"}});
  for (auto rel : {"Video/ALPHA.MP4", "Images/Wheel/Beta.v2.png", "Video/Gamma.mp4", "Video/Gamma.mkv",
                   "Video/Override Transitions/Gamma.mp4", "Images/Artwork/Gamma.png", "Themes/default.zip",
                   "Images/Artwork0/Gamma.png", "Images/artwork12/Gamma.gif", "Images/Wheel/.png", "Themes/Alpha.zip"})
    inst.media_file("W", rel);
  sel.options.only_media_with_roms = true;
  check("W", {.media_overrides = {{"Video", true}}});
  const std::string key = velarro::rom_folder_key(roms, NameLookup{});
  sel.rom_folder_sel[key] = {.default_on = true, .overrides = {{".png", false}}};
  auto media = [&] {
    std::vector<std::string> out;
    for (auto& line : plan({wheel_scan("W", {roms})}))
      if (line.starts_with("Media/")) out.push_back(line.substr(0, line.find(" -> ")));
    return test::sorted(out);
  };
  // ALPHA.MP4 matches Alpha.zip in any case, and Beta.v2.png matches the folder Beta.v2. Gamma.mp4
  // drops though Video is overridden on, whereas Gamma.mkv, Override Transitions, Images/Artwork,
  // default.zip and Themes/Alpha.zip stay. Artwork0, artwork12 and Wheel/.png drop, the last since
  // the ".png" entry is off.
  EXPECT_EQ(media(), test::sorted({"Media/W/Video/ALPHA.MP4", "Media/W/Images/Wheel/Beta.v2.png", "Media/W/Video/Gamma.mkv",
                                   "Media/W/Video/Override Transitions/Gamma.mp4", "Media/W/Images/Artwork/Gamma.png",
                                   "Media/W/Themes/default.zip", "Media/W/Themes/Alpha.zip"}));
  // Every ROM entry switched off: the filter does not apply at all.
  sel.rom_folder_sel[key] = {.default_on = false};
  // 11 is every media file made above.
  EXPECT_EQ(media().size(), 11u);
}

TEST_F(WheelPlanFixture, MatchStemByExtension) {
  const std::vector<std::string_view> video{"flv", "mp4"};
  // The stem is lower-cased and only the last extension is taken off. An extension listed without
  // its dot matches in any case.
  EXPECT_EQ(match_stem_by_extension("Game.Name.MP4", video), "game.name");
  // A name that is only an extension gives an empty stem, not nullopt.
  EXPECT_EQ(match_stem_by_extension(".mp4", video), "");
  // A "Default" stem gives no match, as do a missing extension and one not in the list.
  EXPECT_EQ(match_stem_by_extension("Default.flv", video), std::nullopt);
  EXPECT_EQ(match_stem_by_extension("clip", video), std::nullopt);
  EXPECT_EQ(match_stem_by_extension("clip.mkv", video), std::nullopt);
}

TEST(WheelName, CheckedWheelsWithUnjoinableNamesArePassedOverWithTheReason) {
  std::map<std::string, WheelSel> wheels;
  for (const char* name : {"Sega: Genesis", "MAME", "What?", "..", "Unticked*"}) wheels[name].checked = true;
  wheels["Unticked*"].checked = false;
  // Only checked wheels are reported, in the map's name order, each with its reason. The unchecked
  // "Unticked*" is left out, and MAME passes.
  EXPECT_EQ(wheels_passed_over(wheels),
            (std::vector<PassedOverWheel>{{"..", "its name \"..\" stands for a folder itself"},
                                          {"Sega: Genesis", "its name holds \":\", which a folder name on Windows cannot hold"},
                                          {"What?", "its name holds \"?\", which a folder name on Windows cannot hold"}}));
  EXPECT_EQ(wheel_name_fault(""), "its name is empty");
  // The explicit length 3 keeps the NUL inside the view.
  EXPECT_EQ(wheel_name_fault(std::string_view("a\0b", 3)), "its name holds a NUL character");
  EXPECT_EQ(wheel_name_fault("MAME"), std::nullopt);
}

}  // namespace
}  // namespace quorvel

// The copy plan: full build with and without trimming, add-wheels mode, root settings files,
// unreadable main-menu lists, and destinations that never leave the destination folder.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "plan/copy_plan.h"
#include "plan/main_menu_list.h"
#include "plan_view.h"
#include "support/installation_builder.h"
#include "support/wheel_scan.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

// Each test gets a fresh installation plus an empty scan and selection. With every global switch
// on, only the options and wheel choices set in a test decide what is planned.
struct PlanFixture : ::testing::Test {
  test::InstallationBuilder inst;
  // Members are initialised in declaration order, so `inst` must stay declared above `dest`.
  // `dest` sits under the builder's base beside the source root, not inside it.
  fs::path dest = inst.base() / "dest";
  ScanResult scan;
  Selection sel;

  PlanFixture() {
    scan.vl_root = inst.root();
    sel.global = SelGlobal::all(true);
  }
  // Only a checked wheel gets an entry in `sel.wheels`. An unchecked wheel is simply absent from
  // the selection, not entered with checked false.
  void add_wheel(const std::string& name, std::vector<fs::path> roms = {}, bool checked = true) {
    scan.wheels.push_back(test::wheel_scan(name, std::move(roms)));
    if (checked) sel.wheels[name] = {.checked = true};
  }
  // Each call builds a new plan from the current scan, selection and `dest`, so changes made
  // between calls are seen. `view()` and `writes_of` rebuild it too.
  Plan plan() const { return build_plan(scan, sel, dest); }
  std::vector<std::string> view() const { return test::plan_view(plan(), inst.root(), dest); }
  // Gathers the contents of generated files in plan order, skipping copies, so tests can compare
  // the exact texts of the lists.
  std::vector<std::string> writes_of(const Plan& p) const {
    std::vector<std::string> out;
    for (const auto& item : p)
      if (auto* w = std::get_if<PlanItem::Write>(&item.value)) out.emplace_back(w->contents);
    return out;
  }
};

TEST_F(PlanFixture, FullBuildPlansTheExactTree) {
  inst.main_menu({"MAME", "NES", "SNES"});
  inst.file("Velarro.ini");
  inst.file("Settings/Settings.ini");
  inst.file("Settings_Android/Main Menu.xml");
  inst.file("Settings_Android/wheel_indexes/wheel_index_mame.bin");
  inst.file("Databases/MAME/MAME.xml");
  inst.frontend_file("Video/intro.mp4");
  inst.main_menu_media_file("Themes/MAME.zip");
  inst.media_file("MAME", "Video/a.mp4", 10);
  fs::path roms = inst.rom_folder(inst.base() / "roms/mame", {{"pacman.zip", 7}});
  // Only Settings and Settings_Android are listed, yet the trimmed plan below still writes a list
  // for Settings_Windows.
  scan.settings_dirs = {"Settings", "Settings_Android"};
  add_wheel("MAME", {roms});
  // NES is unchecked and has no selection entry, so it is missing from the generated list although
  // the source main menu names it.
  add_wheel("NES", {}, false);
  add_wheel("SNES", {});  // checked, no media, no ROMs
  // Zeta is checked but neither scanned nor in the source main menu: it yields no copy and no line
  // in the generated list.
  sel.wheels["Zeta"] = {.checked = true};

  // Files under the root keep their relative paths. A ROM folder outside the root lands under
  // ROMs/<wheel>/<folder name>, e.g. base/roms/mame/pacman.zip becomes ROMs/MAME/mame/pacman.zip.
  const std::vector<std::string> untrimmed = {
      "Velarro.ini -> Velarro.ini",
      "Settings/Settings.ini -> Settings/Settings.ini",
      "Settings_Android/Main Menu.xml -> Settings_Android/Main Menu.xml",
      "Settings_Android/wheel_indexes/wheel_index_mame.bin -> Settings_Android/wheel_indexes/wheel_index_mame.bin",
      "Databases/Main Menu/Main Menu.xml -> Databases/Main Menu/Main Menu.xml",
      "Databases/MAME/MAME.xml -> Databases/MAME/MAME.xml",
      "Media/Frontend/Video/intro.mp4 -> Media/Frontend/Video/intro.mp4",
      "Media/Main Menu/Themes/MAME.zip -> Media/Main Menu/Themes/MAME.zip",
      "Media/MAME/Video/a.mp4 -> Media/MAME/Video/a.mp4",
      (roms / "pacman.zip").generic_string() + " -> ROMs/MAME/mame/pacman.zip",
  };
  EXPECT_EQ(test::sorted(view()), test::sorted(untrimmed));
  EXPECT_TRUE(writes_of(plan()).empty());

  // With trimming on, Android's own list is no longer copied. Instead a list is written for
  // Android and Windows, and each is followed by a reference copy of the source main menu.
  sel.options.min_main_menu_media = true;
  auto trimmed = view();
  std::vector<std::string> expected = untrimmed;
  std::erase(expected, "Settings_Android/Main Menu.xml -> Settings_Android/Main Menu.xml");
  for (auto folder : {"Settings_Android", "Settings_Windows"}) {
    expected.push_back(fmt::format("WRITE {}/Main Menu.xml", folder));
    expected.push_back(fmt::format("Databases/Main Menu/Main Menu.xml -> {}/Main Menu_ref.xml", folder));
  }
  EXPECT_EQ(test::sorted(trimmed), test::sorted(expected));
  // The generated lists come last, each followed by its reference copy.
  EXPECT_EQ(std::vector<std::string>(trimmed.end() - 4, trimmed.end()),
            (std::vector<std::string>{"WRITE Settings_Android/Main Menu.xml",
                                      "Databases/Main Menu/Main Menu.xml -> Settings_Android/Main Menu_ref.xml",
                                      "WRITE Settings_Windows/Main Menu.xml",
                                      "Databases/Main Menu/Main Menu.xml -> Settings_Windows/Main Menu_ref.xml"}));
  // Both writes hold the same text. The source lists MAME, NES and SNES; NES is dropped as
  // unchecked, and SNES stays though it has no media and no ROMs.
  EXPECT_EQ(writes_of(plan()), std::vector<std::string>(2, render_main_menu_xml({"MAME", "SNES"})));
  // Sizes are the files' lengths.
  for (const auto& item : plan())
    if (auto* c = std::get_if<PlanItem::Copy>(&item.value); c && c->src().filename() == "a.mp4") {
      // 10 is the length given to media_file for a.mp4.
      EXPECT_EQ(c->size, 10u);
    }
}

TEST_F(PlanFixture, TrimmedSettingsDatabasesAndFrontEndMedia) {
  inst.main_menu({"MAME"});
  // Android's list, spelt in capitals, is still matched and replaced by the generated one, while
  // Settings and Settings_Linux keep their own lists. Sub/x.ini, the nes index, Databases/NES and
  // the loose readme are expected to drop. The mame index is kept in any letter case, even one
  // folder down.
  for (auto rel : {"Settings_Android/MAIN MENU.XML", "Settings_Windows/Main Menu.xml", "Settings/Main Menu.xml",
                   "Settings_Linux/Main Menu.xml", "Settings/Global.ini", "Settings/Sub/x.ini",
                   "Settings/wheel_indexes/wheel_index_mame.bin", "Settings/Wheel_Indexes/old/WHEEL_INDEX_MAME.BIN",
                   "Settings/wheel_indexes/wheel_index_nes.bin", "Databases/mame/mame.xml", "Databases/FRONTEND/x.xml",
                   "Databases/NES/NES.xml", "Databases/readme.txt"})
    inst.file(rel);
  inst.frontend_file("Video/intro.mp4");
  inst.frontend_file("Fonts/x.ttf");
  inst.main_menu_media_file("Themes/MAME.zip");
  inst.main_menu_media_file("Themes/NES.zip");
  scan.settings_dirs = {"Settings", "Settings_Android", "Settings_Windows", "Settings_Linux"};
  add_wheel("MAME");
  sel.options.min_main_menu_media = true;
  std::vector<std::string> dsts;
  // Reference copies are left out so that the comparison only covers which files are trimmed.
  for (auto& d : test::plan_dsts(plan(), dest))
    if (!d.ends_with("Main Menu_ref.xml")) dsts.push_back(d);
  EXPECT_EQ(test::sorted(dsts),
            test::sorted({"Settings/Main Menu.xml", "Settings_Linux/Main Menu.xml", "Settings/Global.ini",
                          "Settings/wheel_indexes/wheel_index_mame.bin", "Settings/Wheel_Indexes/old/WHEEL_INDEX_MAME.BIN",
                          "Databases/mame/mame.xml", "Databases/FRONTEND/x.xml", "Databases/Main Menu/Main Menu.xml",
                          "Media/Frontend/Video/intro.mp4", "Media/Main Menu/Themes/MAME.zip",
                          "Settings_Android/Main Menu.xml", "Settings_Windows/Main Menu.xml"}));
  // The global switches drop the front-end media whatever the trimming says.
  sel.global.frontend_media = false;
  // With both switches off no destination may start with Media/, even the front-end files the
  // trimming would keep.
  sel.global.main_menu_media = false;
  for (auto& d : test::plan_dsts(plan(), dest)) EXPECT_FALSE(d.starts_with("Media/")) << d;
}

// Only .ini and .xml files at the root are expected, in any letter case. The folder named x.ini is
// skipped, and the link y.ini is kept although its target is a .txt file.
TEST_F(PlanFixture, RootSettingsFiles) {
  inst.file("Foo.INI");
  inst.file("bar.Xml");
  inst.file("notes.txt");
  inst.folder("x.ini");
  inst.file("elsewhere.txt");
  inst.symlink(inst.at("elsewhere.txt"), "y.ini");
  EXPECT_EQ(test::sorted(test::plan_dsts(plan(), dest)), test::sorted({"Foo.INI", "bar.Xml", "y.ini"}));
}

// Wheels are planned in byte order A, B, a, with capitals before lower case. Each kind is grouped
// in turn: databases, then settings (.ini before .xml), then media per wheel (theme, flv, mp4,
// avi, png). The .jpg wheel images, Velarro.ini and front-end media are not planned in this mode,
// and the lists come last.
TEST_F(PlanFixture, AddWheelsPlansPerWheelFilesInByteOrderAndMergesLists) {
  inst.main_menu({"A", "B", "C", "D", "a"});
  scan.settings_dirs = {"Settings"};
  for (std::string w : {"B", "A", "a"}) {
    inst.file("Databases/" + w + "/" + w + ".xml");
    inst.file("Settings/" + w + ".ini");
    inst.file("Settings/" + w + ".xml");
    inst.main_menu_media_file("Themes/" + w + ".zip");
    inst.main_menu_media_file("Images/Wheel/" + w + ".png");
    inst.main_menu_media_file("Images/Wheel/" + w + ".jpg");
    for (auto ext : {"avi", "flv", "mp4"}) inst.main_menu_media_file("Video/" + w + "." + ext);
  }
  inst.file("Velarro.ini");
  inst.frontend_file("x.png");
  for (std::string w : {"B", "A", "a"}) add_wheel(w);
  sel.options.add_wheels = true;
  sel.options.min_main_menu_media = false;  // no part in this mode
  // The Android list at the destination holds D, X and B. The merged list keeps the source order
  // A, B, D, a: D stays because the source lists it, X goes because it does not, and C goes
  // because it is neither checked nor held.
  test::write_file(dest / "Settings_Android/Main Menu.xml", render_main_menu_xml({"D", "X", "B"}));

  std::vector<std::string> expected;
  for (std::string w : {"A", "B", "a"}) expected.push_back("Databases/" + w + "/" + w + ".xml");
  for (std::string w : {"A", "B", "a"})
    for (auto ext : {".ini", ".xml"}) expected.push_back("Settings/" + w + ext);
  for (std::string w : {"A", "B", "a"}) {
    expected.push_back("Media/Main Menu/Themes/" + w + ".zip");
    for (auto ext : {"flv", "mp4", "avi"}) expected.push_back("Media/Main Menu/Video/" + w + "." + ext);
    expected.push_back("Media/Main Menu/Images/Wheel/" + w + ".png");
  }
  for (auto folder : {"Settings_Android", "Settings_Windows"}) {
    expected.push_back(std::string(folder) + "/Main Menu.xml");
    expected.push_back(std::string(folder) + "/Main Menu_ref.xml");
  }
  Plan p = plan();
  // Compared unsorted, so the order itself is checked.
  EXPECT_EQ(test::plan_dsts(p, dest), expected);
  // Android keeps the wheels its list held that the source lists (D, B); Windows had no list.
  EXPECT_EQ(writes_of(p), (std::vector<std::string>{render_main_menu_xml({"A", "B", "D", "a"}),
                                                    render_main_menu_xml({"A", "B", "a"})}));
}

TEST_F(PlanFixture, UnreadableListsAreNotReplaced) {
  // The closing tag does not match, so the source list cannot be read.
  inst.main_menu_raw("<menu><game name=\"A\"></broken>");
  inst.file("Settings_Android/Main Menu.xml");
  scan.settings_dirs = {"Settings_Android"};
  add_wheel("A");
  sel.options.min_main_menu_media = true;
  // The source list cannot be read: no list is generated, the folder's own list is kept.
  EXPECT_TRUE(writes_of(plan()).empty());
  // view() rebuilds the plan on each call. The folder's own list appears as a plain copy.
  EXPECT_NE(std::find(view().begin(), view().end(), "Settings_Android/Main Menu.xml -> Settings_Android/Main Menu.xml"),
            view().end());

  // Adding wheels: a destination list that cannot be read stays as it is.
  inst.main_menu({"A", "B"});
  sel.options.add_wheels = true;
  test::write_file(dest / "Settings_Windows/Main Menu.xml", "not xml <");
  auto writes = writes_of(plan());
  // Only one write remains, for Android: A is checked, while B is in the source but unchecked and
  // Android has no destination list to keep it. Windows gets no write.
  EXPECT_EQ(writes, std::vector<std::string>{render_main_menu_xml({"A"})});
}

TEST_F(PlanFixture, NothingIsPlannedOutsideTheDestination) {
  inst.main_menu({"..", "ok"});
  // Three kinds of input try to climb out: wheel names like "..", a database path with "..", and a
  // ROM folder two levels above the root.
  inst.file("Databases/../escape.xml");
  fs::path sneaky = inst.root() / ".." / ".." / "outside";
  inst.rom_folder(sneaky, {{"r.zip"}});
  scan.settings_dirs = {"Settings"};
  add_wheel("..", {sneaky});
  add_wheel("ok", {sneaky});
  // Checked names holding a separator or a drive prefix, with no scan behind them.
  sel.wheels["a/b"] = {.checked = true};
  sel.wheels["C:x"] = {.checked = true};
  for (bool add : {false, true}) {
    sel.options.add_wheels = add;
    sel.options.min_main_menu_media = true;
    // Checking for a non-empty plan keeps the loop below from passing on an empty plan.
    EXPECT_FALSE(plan().empty());
    // rel_text gives a ".."-prefixed path, or an absolute one, whenever a destination is not under
    // `dest`. Either prefix therefore means a file would land outside.
    for (const auto& d : test::plan_dsts(plan(), dest)) EXPECT_FALSE(d.starts_with("..") || d.starts_with("/")) << d;
  }
}

TEST_F(PlanFixture, NothingInsideTheDestinationIsPlannedAsASource) {
  // A ROM folder that holds the destination: its earlier copy must not be copied into itself
  // again, one level deeper, on every rerun.
  fs::path roms = inst.base() / "roms";
  inst.rom_folder(roms, {{"r.zip"}});
  // The destination now lies inside the ROM folder being copied.
  dest = roms / "build";
  // This stands for the copy a previous run left behind inside the ROM folder.
  test::write_file(dest / "ROMs" / "arcade" / "roms" / "r.zip", "earlier copy");
  inst.main_menu({"arcade"});
  add_wheel("arcade", {roms});
  for (bool add : {false, true}) {
    sel.options.add_wheels = add;
    bool planned_rom = false;
    for (const auto& item : plan())
      if (auto* copy = std::get_if<PlanItem::Copy>(&item.value)) {
        // The "/" is added so that a sibling folder whose name merely begins with "build" would
        // not count as inside.
        EXPECT_FALSE(copy->src_text().starts_with(dest.native() + "/")) << copy->src_text();
        // The real ROM must still be planned, so the check cannot pass by planning nothing.
        planned_rom = planned_rom || copy->src() == roms / "r.zip";
      }
    EXPECT_TRUE(planned_rom);
  }
}

}  // namespace
}  // namespace quorvel

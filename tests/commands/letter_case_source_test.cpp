// Installations made on Windows, whose names drifted in letter case, scanned and built on a
// drive that tells case apart: everything the same installation has under its exact names is
// found, sized and copied, to the destination names the exact one gets.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fs/name_lookup.h"
#include "platform/letter_case.h"
#include "support/drifted_installation.h"
#include "support/drive_image.h"
#include "support/scan_and_build.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using test::DriftedInstallation;

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file below `root` by its folded relative path: its relative path and its bytes.
std::map<std::string, std::pair<std::string, std::string>> folded_tree(const fs::path& root) {
  std::map<std::string, std::pair<std::string, std::string>> out;
  for (const auto& [rel, size] : test::files_below(root)) {
    if (rel.starts_with("Quorvel")) continue;  // the copy logs
    out[fold_letter_case(rel)] = {rel, contents(root / rel)};
  }
  return out;
}

// Listed nodes in the order of their folded names.
json by_folded_name(json nodes) {
  std::sort(nodes.begin(), nodes.end(), [](const json& a, const json& b) {
    return fold_letter_case(a["name"].get<std::string>()) < fold_letter_case(b["name"].get<std::string>());
  });
  return nodes;
}

// What a wheel of the scan reply says, its paths left out (they differ in spelling).
json wheel_figures(const json& wheel) {
  json w = wheel;
  w.erase("rom_paths");
  w.erase("rom_folder_keys");
  w["rom_path_count"] = wheel["rom_paths"].size();
  return w;
}

class LetterCaseSource : public test::ScanAndBuild {
 protected:
  test::TempDir exact_dir_, drifted_dir_;
  const fs::path exact_ = DriftedInstallation::write(exact_dir_.path(), false);
  const fs::path drifted_ = DriftedInstallation::write(drifted_dir_.path(), true);
};

TEST_F(LetterCaseSource, DriftedNamesAreFoundAndSizedAsTheExactOnes) {
  const json exact = scan(exact_);
  const json sizes_exact = sizes(DriftedInstallation::wheels());
  const json drifted = scan(drifted_);
  const json sizes_drifted = sizes(DriftedInstallation::wheels());

  ASSERT_EQ(drifted["wheels"].size(), 4u);
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(wheel_figures(drifted["wheels"][i]), wheel_figures(exact["wheels"][i])) << exact["wheels"][i]["name"];
  for (const char* field : {"frontend_size", "main_menu_size", "settings_dirs", "rom_resolver_warnings"})
    EXPECT_EQ(drifted[field], exact[field]) << field;
  EXPECT_EQ(sizes_drifted, sizes_exact);
  // The listings of the drawer and the ROM picker find the same, named as the drive names them.
  for (const std::string& wheel : DriftedInstallation::wheels()) {
    SCOPED_TRACE(wheel);
    const json tree_exact = by_folded_name(call("cmd_list_media_tree", {{"source", exact_.string()}, {"wheel", wheel}}));
    const json tree_drifted =
        by_folded_name(call("cmd_list_media_tree", {{"source", drifted_.string()}, {"wheel", wheel}}));
    ASSERT_EQ(tree_drifted.size(), tree_exact.size());
    for (std::size_t i = 0; i < tree_exact.size(); ++i) {
      EXPECT_EQ(fold_letter_case(tree_drifted[i]["name"].get<std::string>()),
                fold_letter_case(tree_exact[i]["name"].get<std::string>()));
      for (const char* field : {"size", "filtered_size", "in_min", "total_files"})
        EXPECT_EQ(tree_drifted[i][field], tree_exact[i][field]) << field;
    }
    const json roms_exact = call("cmd_list_rom_entities", {{"source", exact_.string()}, {"wheel", wheel}})["sources"];
    const json roms_drifted = call("cmd_list_rom_entities", {{"source", drifted_.string()}, {"wheel", wheel}})["sources"];
    ASSERT_EQ(roms_drifted.size(), roms_exact.size());
    for (std::size_t i = 0; i < roms_exact.size(); ++i) {
      EXPECT_EQ(roms_drifted[i]["entities"], roms_exact[i]["entities"]);
      EXPECT_EQ(roms_drifted[i]["rom_ext"], roms_exact[i]["rom_ext"]);
    }
  }
  EXPECT_EQ(call("cmd_list_media_tree", {{"source", drifted_.string()}, {"wheel", "Nintendo 64"}}).size(), 3u);  // images, Themes, video

  // The figures are the installation's own, not two empty scans alike.
  const json& n64 = drifted["wheels"][1];
  EXPECT_EQ(n64["media_size_full"], 100 + 200 + 300 + fs::file_size(drifted_ / "Media/nintendo 64/Themes/Default.zip"));
  EXPECT_EQ(n64["artwork_refs"], json::array({1}));  // read from Default.zip: Artwork3 is not minimal
  EXPECT_EQ(n64["rom_size_full"], 3000);
  EXPECT_EQ(n64["rom_ext"], "z64");
  EXPECT_EQ(drifted["wheels"][0]["rom_size_full"], 560);
  EXPECT_EQ(drifted["wheels"][2]["rom_source"], "RocketLauncher");
  EXPECT_EQ(drifted["wheels"][3]["rom_source"], "LearnedPattern");
  EXPECT_EQ(drifted["settings_dirs"], json::array({"Settings", "Settings_Windows"}));
  // Folders are given as the drive spells them.
  EXPECT_EQ(n64["rom_paths"], json::array({(drifted_dir_.path() / "ROMs/n64").string()}));
  EXPECT_EQ(drifted["wheels"][3]["rom_folder_keys"], json::array({(drifted_dir_.path() / "ROMs/SEGA").string()}));
}

TEST_F(LetterCaseSource, AFullBuildOfTheDriftedInstallationLandsUnderTheExactNames) {
  scan(exact_);
  const fs::path out_exact = exact_dir_.path() / "out";
  EXPECT_EQ(build(DriftedInstallation::wheels(), out_exact)["error_count"], 0);
  scan(drifted_);
  const fs::path out_drifted = drifted_dir_.path() / "out";
  const json done = build(DriftedInstallation::wheels(), out_drifted);
  EXPECT_EQ(done["error_count"], 0);

  const auto exact_tree = folded_tree(out_exact);
  const auto drifted_tree = folded_tree(out_drifted);
  EXPECT_EQ(drifted_tree.size(), exact_tree.size());
  for (const auto& [folded, file] : exact_tree) {
    auto it = drifted_tree.find(folded);
    ASSERT_NE(it, drifted_tree.end()) << file.first;
    // Byte for byte; the two settings files name their ROM folders in other case by design.
    const fs::path src = NameLookup().find(drifted_ / it->second.first).value_or(fs::path());
    EXPECT_EQ(it->second.second, folded.ends_with("64.ini") || folded.ends_with("mame.ini") ? contents(src) : file.second)
        << file.first;
  }
  // The names the build gives itself are the exact ones: the database's wheel name, the fixed
  // folders; a ROM folder keeps its own name as the drive spells it.
  for (const char* rel : {"Media/Nintendo 64/video/game.mp4", "Media/Frontend/Video/intro.mp4",
                          "Settings_Windows/Global.ini", "Settings/NINTENDO 64.ini", "ROMs/Nintendo 64/n64/n64a.z64",
                          "ROMs/MAME/MAME/set/x.bin", "ROMs/Sega/SEGA/sonic.md", "ROMs/atari/pitfall.a26"})
    EXPECT_TRUE(fs::is_regular_file(out_drifted / rel)) << rel;
}

TEST_F(LetterCaseSource, AddedWheelsTakeTheirFilesSpelledOtherwise) {
  Selection sel = test::checked_selection({"Nintendo 64", "Atari 2600"});
  sel.options.add_wheels = true;
  scan(drifted_);
  const fs::path out = drifted_dir_.path() / "out";
  EXPECT_EQ(build(sel, out)["error_count"], 0);
  EXPECT_EQ(contents(out / "Databases/Nintendo 64/Nintendo 64.xml"),
            contents(drifted_ / "Databases/nintendo 64/nintendo 64.xml"));
  EXPECT_EQ(contents(out / "Media/Main Menu/Images/Wheel/Atari 2600.png"),
            contents(drifted_ / "Media/Main Menu/Images/Wheel/Atari 2600.PNG"));
  EXPECT_EQ(contents(out / "Settings/Nintendo 64.ini"), contents(drifted_ / "Settings/NINTENDO 64.ini"));
  EXPECT_EQ(fs::file_size(out / "Media/Nintendo 64/images/wheel/game.png"), 100u);
  EXPECT_EQ(fs::file_size(out / "ROMs/atari/pitfall.a26"), 30u);
}

// A source on a drive that ignores letter case, whose settings name its shared ROM folders in
// two spellings: each folder is one key, measured once, shared, and lands once; the source
// typed in other case is refused as a destination and nothing is written into it.
class LetterCaseDrive : public test::ScanAndBuild {};

TEST_F(LetterCaseDrive, TwoSpellingsOfASharedRomFolderAreOneKeyAndLandOnce) {
  test::TempDir tmp;
  test::DriveImage drive(test::DriveKind::exfat, tmp.path());
  if (!drive.mounted()) GTEST_SKIP() << drive.reason();
  const fs::path root = drive.path() / "Velarro";
  test::write_file(root / "Databases/Main Menu/Main Menu.xml", test::main_menu_xml({"A", "B", "C", "D"}));
  test::write_file(root / "Settings/A.ini", "[exe info]\nrompath=ROMs\\NeoGeo\n");
  test::write_file(root / "Settings/B.ini", "[exe info]\nrompath=..\\VELARRO\\roms\\neogeo\n");
  test::write_file(root / "Settings/C.ini", "[exe info]\nrompath=..\\Shared\\MAME\n");
  test::write_file(root / "Settings/D.ini", "[exe info]\nrompath=..\\shared\\mame\n");
  test::write_sized_file(root / "ROMs/NeoGeo/mslug.zip", 100);
  test::write_sized_file(root / "ROMs/NeoGeo/kof98.zip", 200);
  test::write_sized_file(drive.path() / "Shared/MAME/pacman.zip", 50);

  const json result = scan(root);
  ASSERT_EQ(result["wheels"].size(), 4u);
  const std::string neogeo = (fs::canonical(drive.path()) / "Velarro/ROMs/NeoGeo").string();
  const std::string mame = (fs::canonical(drive.path()) / "Shared/MAME").string();
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const std::string key = i < 2 ? neogeo : mame;
    EXPECT_EQ(result["wheels"][i]["rom_folder_keys"], json::array({key}));
    EXPECT_EQ(result["wheels"][i]["rom_paths"], json::array({key}));
    EXPECT_EQ(result["wheels"][i]["rom_size_full"], i < 2 ? 300 : 50);
  }
  const json s = sizes({"A", "B", "C", "D"});
  EXPECT_EQ(s["total"], 350);  // each folder counted once
  EXPECT_EQ(s["per_wheel"]["B"]["rom_shared"], 300);

  const fs::path out = tmp.path() / "out";
  const json done = build({"A", "B", "C", "D"}, out);
  EXPECT_EQ(done["error_count"], 0);
  std::map<std::string, std::uintmax_t> landed;
  for (const auto& [rel, size] : test::files_below(out))
    if (!rel.starts_with("Quorvel")) landed[rel] = size;
  const std::map<std::string, std::uintmax_t> expected = {
      {"Databases/Main Menu/Main Menu.xml", fs::file_size(root / "Databases/Main Menu/Main Menu.xml")},
      {"Settings/A.ini", fs::file_size(root / "Settings/A.ini")},
      {"Settings/B.ini", fs::file_size(root / "Settings/B.ini")},
      {"Settings/C.ini", fs::file_size(root / "Settings/C.ini")},
      {"Settings/D.ini", fs::file_size(root / "Settings/D.ini")},
      {"ROMs/NeoGeo/mslug.zip", 100},  // inside the source: below the destination as below it
      {"ROMs/NeoGeo/kof98.zip", 200},
      {"ROMs/C/MAME/pacman.zip", 50},  // outside: by the first wheel that names it
  };
  EXPECT_EQ(landed, expected);

  const auto before = test::files_below(root);
  for (const char* typed : {"VELARRO", "velarro/settings/backup"}) {
    auto r = test::call_command(core_, "cmd_start_copy",
                                {{"selection", test::selection_arg(test::checked_selection({"A"}))},
                                 {"dest", (drive.path() / typed).string()}});
    ASSERT_TRUE(r.reply);
    EXPECT_FALSE(r.reply->ok) << typed;
    EXPECT_NE(r.reply->body.find("the destination lies inside the source installation"), std::string::npos)
        << r.reply->body;
  }
  EXPECT_EQ(test::files_below(root), before);
}

// A destination inside an outside ROM folder, typed in other case, is never walked as a source:
// built twice, each ROM file lies there once.
TEST_F(LetterCaseDrive, ADestinationInsideARomFolderTypedOtherwiseIsNeverCopiedIntoItself) {
  test::TempDir tmp;
  test::DriveImage drive(test::DriveKind::exfat, tmp.path());
  if (!drive.mounted()) GTEST_SKIP() << drive.reason();
  const fs::path root = drive.path() / "Velarro";
  test::write_file(root / "Databases/Main Menu/Main Menu.xml", test::main_menu_xml({"W"}));
  test::write_file(root / "Settings/W.ini", "[exe info]\nrompath=..\\Shared\\MAME\n");
  test::write_sized_file(drive.path() / "Shared/MAME/a.zip", 10);
  test::write_sized_file(drive.path() / "Shared/MAME/sub/b.zip", 20);
  const fs::path dest = drive.path() / "shared/mame/Build";
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    scan(root);
    EXPECT_EQ(build({"W"}, dest)["error_count"], 0);
    std::vector<std::string> roms;
    for (const auto& [rel, size] : test::files_below(dest))
      if (rel.starts_with("ROMs/")) roms.push_back(rel);
    EXPECT_EQ(roms, (std::vector<std::string>{"ROMs/W/MAME/a.zip", "ROMs/W/MAME/sub/b.zip"}));
  }
}

}  // namespace
}  // namespace quorvel

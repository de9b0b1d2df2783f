// Scan, selection sizes and full build through the dispatcher on installations whose layout once
// lost or misplaced files: ROM folders told apart only by letter case, files below very long
// paths, and destinations that hold the installation or lie inside a ROM folder.
#include <gtest/gtest.h>

#include "commands/app_state.h"
#include "plan/copy_plan.h"
#include "support/deep_tree.h"
#include "support/installation_builder.h"
#include "support/scan_and_build.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

class ScanToBuild : public test::ScanAndBuild {
 protected:
  test::InstallationBuilder inst_;
};

using test::files_below;

// Two folders whose names differ only in letter case are two folders on this file system: each
// is walked, sized, claimed and copied on its own.
TEST_F(ScanToBuild, RomFoldersDifferingOnlyInLetterCaseStayApart) {
  inst_.main_menu({"Upper", "Lower"});
  const fs::path upper = inst_.rom_folder(inst_.base() / "Roms/CASE", {{"big.zip", 1000}});
  const fs::path lower = inst_.rom_folder(inst_.base() / "Roms/case", {{"small.zip", 1}});
  inst_.settings_ini("Settings", "Upper", upper.string());
  inst_.settings_ini("Settings", "Lower", lower.string());

  const json result = scan(inst_.root());
  ASSERT_EQ(result["wheels"].size(), 2u);
  EXPECT_EQ(result["wheels"][0]["rom_folder_keys"], json::array({fs::canonical(upper).string()}));
  EXPECT_EQ(result["wheels"][1]["rom_folder_keys"], json::array({fs::canonical(lower).string()}));
  EXPECT_EQ(result["wheels"][0]["rom_size_full"], 1000);
  EXPECT_EQ(result["wheels"][1]["rom_size_full"], 1);

  const json s = sizes({"Upper", "Lower"});
  EXPECT_EQ(s["per_wheel"]["Upper"]["rom"], 1000);
  EXPECT_EQ(s["per_wheel"]["Lower"]["rom"], 1);
  EXPECT_EQ(s["per_wheel"]["Upper"]["rom_shared"], 0);
  EXPECT_EQ(s["per_wheel"]["Lower"]["rom_shared"], 0);
  EXPECT_EQ(s["total"], 1001);

  const fs::path dest = inst_.base() / "out";
  const json done = build({"Upper", "Lower"}, dest);
  EXPECT_EQ(done["error_count"], 0);
  EXPECT_EQ(fs::file_size(dest / "ROMs/Upper/CASE/big.zip"), 1000u);
  EXPECT_EQ(fs::file_size(dest / "ROMs/Lower/case/small.zip"), 1u);
}

// A media file and a ROM file below 20 folders of 243 characters (full paths past 4096 bytes):
// the scan counts them, the sizes hold them, the listings show them and the plan has them.
TEST_F(ScanToBuild, FilesBelowVeryLongPathsAreCountedListedAndPlanned) {
  inst_.main_menu({"W"});
  const auto folders = test::long_folder_names(20, 243);
  test::DeepTreeGuard media_guard(inst_.media_folder("W"));
  const fs::path roms = inst_.rom_folder(inst_.base() / "Roms/W");
  test::DeepTreeGuard roms_guard(roms);
  const fs::path media_file = test::write_deep_file(inst_.media_folder("W"), folders, "m.png", 1000);
  const fs::path rom_file = test::write_deep_file(roms, folders, "game.bin", 2000);
  ASSERT_GT(media_file.native().size(), 4096u);
  ASSERT_GT(rom_file.native().size(), 4096u);
  inst_.settings_ini("Settings", "W", roms.string());

  const json result = scan(inst_.root());
  ASSERT_EQ(result["wheels"].size(), 1u);
  EXPECT_EQ(result["wheels"][0]["media_size_full"], 1000);
  EXPECT_EQ(result["wheels"][0]["rom_size_full"], 2000);
  const json s = sizes({"W"});
  EXPECT_EQ(s["per_wheel"]["W"]["media"], 1000);
  EXPECT_EQ(s["per_wheel"]["W"]["rom"], 2000);

  // The media drawer, opened down to the deepest folder, lists the file.
  std::string sub_path;
  for (const auto& f : folders) sub_path += (sub_path.empty() ? "" : "/") + f;
  auto tree = test::call_command(core_, "cmd_list_media_tree",
                                 {{"source", inst_.root().string()}, {"wheel", "W"}, {"subPath", sub_path}});
  ASSERT_TRUE(tree.reply && tree.reply->ok) << tree.reply->body;
  ASSERT_EQ(tree.reply->value().size(), 1u);
  EXPECT_EQ(tree.reply->value()[0]["name"], "m.png");
  EXPECT_EQ(tree.reply->value()[0]["size"], 1000);
  auto top = test::call_command(core_, "cmd_list_media_tree", {{"source", inst_.root().string()}, {"wheel", "W"}});
  ASSERT_TRUE(top.reply && top.reply->ok);
  EXPECT_EQ(top.reply->value()[0]["size"], 1000);
  EXPECT_EQ(top.reply->value()[0]["total_files"], 1);
  auto entities = test::call_command(core_, "cmd_list_rom_entities", {{"source", inst_.root().string()}, {"wheel", "W"}});
  ASSERT_TRUE(entities.reply && entities.reply->ok);
  const json listed = entities.reply->value()["sources"][0]["entities"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["size"], 2000);
  EXPECT_EQ(listed[0]["file_count"], 1);

  // The plan holds both files with their full paths and lengths.
  const ScanResult kept = core_->state.get<AppState>()->scan.with(
      [](const KeptScan& slot) { return slot->result; });
  Selection sel;
  sel.wheels["W"].checked = true;
  std::map<std::string, std::uint64_t> planned;
  for (const auto& item : build_plan(kept, sel, inst_.base() / "out"))
    if (auto* copy = std::get_if<PlanItem::Copy>(&item.value)) planned[copy->src_text()] = copy->size;
  EXPECT_EQ(planned[fs::canonical(inst_.root()).native() + media_file.native().substr(inst_.root().native().size())], 1000u);
  EXPECT_EQ(planned[rom_file.native()], 2000u);
}

// The destination holds the installation (installation at X/src, destination X): the walks of
// the installation never meet the destination, so every one of its files is copied.
TEST_F(ScanToBuild, DestinationHoldingTheInstallationGetsEveryFile) {
  const fs::path x = inst_.root().parent_path();
  inst_.main_menu({"W"});
  inst_.file("Velarro.ini", 3);
  inst_.file("Settings/W.ini", 4);
  inst_.file("Settings_Windows/Global.ini", 2);
  inst_.frontend_file("Video/intro.mp4", 5);
  inst_.main_menu_media_file("Themes/W.zip", 6);
  inst_.media_file("W", "Video/w.mp4", 70);
  const fs::path roms = inst_.rom_folder(inst_.root() / "Roms/W", {{"w1.zip", 100}, {"set/w2.bin", 200}});
  inst_.settings_ini("Settings", "W", roms.string());
  const auto source_files = files_below(inst_.root());

  scan(inst_.root());
  const json done = build({"W"}, x);
  EXPECT_EQ(done["error_count"], 0);
  for (const auto& [rel, size] : source_files) {
    ASSERT_TRUE(fs::exists(x / rel)) << rel;
    EXPECT_EQ(fs::file_size(x / rel), size) << rel;
  }
}

// A ROM folder R that holds the destination R/build, built twice: the destination is never
// walked as a source, so each ROM file lies there once and nothing is a copy of a copy.
TEST_F(ScanToBuild, DestinationInsideARomFolderIsNeverCopiedIntoItself) {
  inst_.main_menu({"W"});
  const fs::path r = inst_.rom_folder(inst_.base() / "R", {{"a.zip", 10}, {"sub/b.zip", 20}});
  inst_.settings_ini("Settings", "W", r.string());
  const fs::path dest = r / "build";
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    scan(inst_.root());
    const json done = build({"W"}, dest);
    EXPECT_EQ(done["error_count"], 0);
    std::vector<std::string> roms;
    for (const auto& [rel, size] : files_below(dest))
      if (rel.starts_with("ROMs/")) roms.push_back(rel);
    EXPECT_EQ(roms, (std::vector<std::string>{"ROMs/W/R/a.zip", "ROMs/W/R/sub/b.zip"}));
  }
}

}  // namespace
}  // namespace quorvel

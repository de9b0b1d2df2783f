// Files the process may not read: the main menu fails with an io error, every optional file
// (settings, launcher, theme) counts as absent. Run as another user where root would read all.
#include <gtest/gtest.h>

#include "fs/name_lookup.h"
#include "support/installation_builder.h"
#include "support/unprivileged.h"
#include "velarro/exe_info.h"
#include "velarro/main_menu_reader.h"
#include "velarro/rl_emulators.h"
#include "velarro/rom_resolver.h"
#include "velarro/theme_artwork.h"

namespace quorvel::velarro {
namespace {
namespace fs = std::filesystem;

void lock(const fs::path& p) { fs::permissions(p, fs::perms::none, fs::perm_options::replace); }

TEST(UnreadableFiles, MainMenuFailsOptionalFilesCountAsAbsent) {
  test::InstallationBuilder b;
  auto menu = b.main_menu({"MAME"});
  auto android = b.settings_ini("Settings_Android", "MAME", "Roms\\Locked", "zip");
  b.settings_ini("Settings_Windows", "MAME", "Roms\\Open", "7z");
  auto roms = b.rom_folder("Roms/Open");
  auto rl = b.rl_emulators_ini(0, "NES", "..\\Roms\\Open");
  auto theme = b.theme_zip("MAME", "<artwork1/>");
  test::open_tree_to_others(b.base());
  for (const auto& p : {menu, android, rl, theme}) lock(p);

  auto text = test::run_unprivileged([&] {
    std::string out;
    auto wheels = read_main_menu_wheels(menu);
    out += wheels ? "menu read\n" : main_menu_error_message(wheels.error()) + "\n";
    out += read_exe_info(android) ? "settings read\n" : "settings failed\n";
    auto rl_paths = read_rl_rom_paths(rl);
    out += rl_paths ? "launcher read\n" : "launcher: " + rl_paths.error().code.message() + "\n";
    auto slots = read_theme_artwork(theme);
    out += slots ? "theme read\n" : "theme io " + std::to_string(slots.error().kind == ThemeArtworkError::Kind::Io) + "\n";
    out += wheel_artwork_set(b.media_folder("MAME"), NameLookup{}) == full_artwork_set() ? "full set\n" : "other set\n";
    RomResolver r;
    auto mame = resolve_rom_paths(b.root(), "MAME", r, NameLookup{});
    out += mame.rom_paths == std::vector<fs::path>{fs::canonical(roms)} && mame.rom_ext == "7z" ? "mame from windows\n"
                                                                                                : "mame wrong\n";
    out += resolve_rom_paths(b.root(), "NES", r, NameLookup{}).rom_source == RomSource::None ? "nes none\n" : "nes found\n";
    return out;
  });
  ASSERT_TRUE(text.has_value()) << "the unprivileged run failed";
  EXPECT_EQ(*text,
            "io: Permission denied (os error 13)\n"
            "settings failed\n"
            "launcher: Permission denied\n"
            "theme io 1\n"
            "full set\n"
            "mame from windows\n"
            "nes none\n");
}

}  // namespace
}  // namespace quorvel::velarro

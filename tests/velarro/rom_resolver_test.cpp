// ROM folder resolution: source order, path forms, the learned pattern and the folder key.
#include "fs/name_lookup.h"
#include "velarro/rom_resolver.h"

#include <gtest/gtest.h>

#include "support/installation_builder.h"
#include "velarro/rom_folder_key.h"

namespace quorvel::velarro {
namespace {
namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

// The fixture's temporary folder may itself lie behind a link; resolved paths are canonical.
fs::path canon(const fs::path& p) { return fs::canonical(p); }

TEST(RomEntries, AbsoluteOrRelative) {
  const std::pair<const char*, bool> cases[] = {
      {"D:\\Roms", true}, {"d:/roms", true}, {"C:roms", true},  {"\\\\nas\\roms", true}, {"//nas/roms", true},
      {"/roms", true},    {"\\Roms", false}, {"..\\Roms", false}, {"Roms/MAME", false},  {"1:x", false},
      {"D", false},       {"", false},
  };
  for (const auto& [entry, absolute] : cases) EXPECT_EQ(is_absolute_rom_entry(entry), absolute) << entry;
}

TEST(RomEntries, PathsFormedOnThisSystem) {
  const fs::path base = "/inst/Velarro";
  EXPECT_EQ(rom_entry_path("..\\Roms\\MAME", base), fs::path("/inst/Velarro/../Roms/MAME"));
  EXPECT_EQ(rom_entry_path("Roms/NES", base), fs::path("/inst/Velarro/Roms/NES"));
  // A single leading backslash lands on the base's root.
  EXPECT_EQ(rom_entry_path("\\Roms", base), fs::path("/Roms"));
  EXPECT_EQ(rom_entry_path("/mnt/roms", base), fs::path("/mnt/roms"));
  EXPECT_EQ(rom_entry_path("//nas/roms", base), std::nullopt);
  // Windows drives and shares (in either slash) are not relative to anything here.
  EXPECT_EQ(rom_entry_path("D:\\Roms", base), std::nullopt);
  EXPECT_EQ(rom_entry_path("\\\\nas\\roms", base), std::nullopt);
}

TEST(RomEntries, SplitAndResolveKeepOrderAndRepeats) {
  EXPECT_EQ(split_rom_paths(" a | b\\c ||\xE2\x80\x83 d\t"), (std::vector<std::string>{"a", "b\\c", "d"}));
  test::InstallationBuilder b;
  auto roms = b.rom_folder(b.base() / "drive/Games/Roms/MAME");
  b.file("notes.txt");
  auto got = resolve_rom_entries({"..\\Roms\\MAME", "missing", "notes.txt", roms.string(), "../Roms/MAME"}, b.root(), NameLookup{});
  EXPECT_EQ(got, (Paths{canon(roms), canon(roms), canon(roms)}));
}

TEST(RomResolver, SettingsFoldersInOrder) {
  test::InstallationBuilder b;
  auto win = b.rom_folder("Roms/Win");
  auto plain = b.rom_folder("Roms/Plain");
  // Android names only missing folders, Windows an existing one: Settings is never read.
  b.settings_ini("Settings_Android", "MAME", "Roms\\Missing|Z:\\None", "zip");
  b.settings_ini("Settings_Windows", "MAME", "Roms\\Win", "7z");
  b.settings_ini("Settings", "MAME", "Roms\\Plain", "rar");
  RomResolver r;
  auto got = resolve_rom_paths(b.root(), "MAME", r, NameLookup{});
  EXPECT_EQ(got, (RomResolution{{canon(win)}, "zip", RomSource::SystemIni}));

  // An extension only from a file read after the one that gives folders is never seen.
  b.settings_ini("Settings_Windows", "NES", "Roms\\Win");
  b.settings_ini("Settings", "NES", "Roms\\Plain", "nes");
  EXPECT_EQ(resolve_rom_paths(b.root(), "NES", r, NameLookup{}), (RomResolution{{canon(win)}, "", RomSource::SystemIni}));

  // A malformed Android file counts as empty; the Windows file's extension is used.
  b.settings_ini_raw("Settings_Android", "SNES", "[exe info\nrompath=Roms\\Win\n");
  b.settings_ini("Settings_Windows", "SNES", "Roms\\Plain", "sfc");
  EXPECT_EQ(resolve_rom_paths(b.root(), "SNES", r, NameLookup{}), (RomResolution{{canon(plain)}, "sfc", RomSource::SystemIni}));

  // Settings_Linux is not a source.
  b.settings_ini("Settings_Linux", "Lynx", "Roms\\Plain", "lnx");
  EXPECT_EQ(resolve_rom_paths(b.root(), "Lynx", r, NameLookup{}), (RomResolution{{}, "", RomSource::None}));
}

TEST(RomResolver, RocketLauncherInsideBesideAndAbove) {
  test::InstallationBuilder b;
  // The extension comes from a settings file that names no folder.
  b.settings_ini("Settings", "MAME", "", "zip");
  auto two_up = b.rom_folder(b.launcher_folder(2).parent_path() / "Roms/MAME");
  b.rl_emulators_ini(2, "MAME", "..\\Roms\\MAME");
  RomResolver r;
  EXPECT_EQ(resolve_rom_paths(b.root(), "MAME", r, NameLookup{}), (RomResolution{{canon(two_up)}, "zip", RomSource::RocketLauncher}));

  // The launcher inside the root wins over the one beside it; "..\" is taken from the launcher.
  auto beside = b.rom_folder(b.launcher_folder(1).parent_path() / "Roms/NES");
  auto inside = b.rom_folder(b.root() / "Roms/NES");
  b.rl_emulators_ini(1, "NES", "..\\Roms\\NES");
  b.rl_emulators_ini(0, "NES", "..\\Roms\\NES");
  EXPECT_EQ(resolve_rom_paths(b.root(), "NES", r, NameLookup{}).rom_paths, Paths{canon(inside)});

  // A launcher file naming only missing folders passes on to the next launcher folder.
  b.rl_emulators_ini(0, "SNES", "Nowhere|..\\Nothing");
  auto snes = b.rom_folder(b.launcher_folder(1).parent_path() / "Roms/SNES");
  b.rl_emulators_ini(1, "SNES", "..\\Roms\\SNES | ..\\Roms\\SNES");
  EXPECT_EQ(resolve_rom_paths(b.root(), "SNES", r, NameLookup{}).rom_paths, (Paths{canon(snes), canon(snes)}));

  // A launcher file with invalid UTF-8 before its rom_path line counts as empty.
  b.rl_emulators_ini_raw(0, "Bad", "\xFF\nrom_path=..\\Roms\\NES\n");
  EXPECT_EQ(resolve_rom_paths(b.root(), "Bad", r, NameLookup{}).rom_source, RomSource::None);
}

TEST(RomResolver, LinksLoopsAndOddNames) {
  test::InstallationBuilder b;
  auto real = b.rom_folder(b.base() / "Real/MAME");
  b.symlink(real, "Roms/Linked");
  b.symlink("loop2", "Roms/loop1");
  b.symlink("loop1", "Roms/loop2");
  b.symlink(b.base() / "gone", "Roms/dangling");
  // A link to a folder gives the folder it points to; a loop and a dangling link give nothing.
  b.settings_ini("Settings", "MAME", "Roms\\loop1|Roms\\dangling|Roms\\Linked");
  RomResolver r;
  EXPECT_EQ(resolve_rom_paths(b.root(), "MAME", r, NameLookup{}).rom_paths, Paths{canon(real)});
  b.settings_ini("Settings", "Loop", "Roms\\loop1");
  EXPECT_EQ(resolve_rom_paths(b.root(), "Loop", r, NameLookup{}).rom_source, RomSource::None);
  // Windows drive entries name nothing here, also when a folder of that name lies in the
  // current folder.
  b.settings_ini("Settings", "Drive", "D:\\Roms|\\\\nas\\roms");
  b.folder("D:\\Roms");
  b.folder("\\\\nas\\roms");
  const fs::path cwd = fs::current_path();
  fs::current_path(b.root());
  auto drive = resolve_rom_paths(b.root(), "Drive", r, NameLookup{});
  fs::current_path(cwd);
  EXPECT_EQ(drive.rom_source, RomSource::None);
  // A name with a NUL byte would reach the system cut short: nothing is read for it.
  b.settings_ini("Settings", "Nul", "Roms\\Linked");
  EXPECT_EQ(resolve_rom_paths(b.root(), std::string("Nul\0x", 5), r, NameLookup{}).rom_source, RomSource::None);
}

TEST(RomResolver, LearnedPatternServesLaterWheels) {
  test::InstallationBuilder b;
  auto emu = b.base() / "Emu";
  auto mame = b.rom_folder(emu / "mame/roms");
  auto genesis = b.rom_folder(emu / "Sega Genesis/roms");
  b.settings_ini("Settings", "MAME", mame.string());
  RomResolver r;
  EXPECT_EQ(resolve_rom_paths(b.root(), "MAME", r, NameLookup{}).rom_source, RomSource::SystemIni);
  ASSERT_TRUE(r.learned_pattern.has_value());
  EXPECT_EQ(*r.learned_pattern, (canon(emu) / "%s/roms").string());

  EXPECT_EQ(resolve_rom_paths(b.root(), "Sega Genesis", r, NameLookup{}),
            (RomResolution{{canon(genesis)}, "", RomSource::LearnedPattern}));
  EXPECT_EQ(resolve_rom_paths(b.root(), "Atari Lynx", r, NameLookup{}).rom_source, RomSource::None);

  // A fresh resolver knows no pattern.
  RomResolver fresh;
  EXPECT_EQ(resolve_rom_paths(b.root(), "Sega Genesis", fresh, NameLookup{}).rom_source, RomSource::None);
}

TEST(RomResolver, PatternComesFromTheFirstWheelWhoseFolderHoldsItsName) {
  test::InstallationBuilder b;
  auto first = b.rom_folder(b.base() / "Roms/arcade");
  auto second = b.rom_folder(b.base() / "Roms/NES/files");
  b.settings_ini("Settings", "MAME", first.string());
  b.settings_ini("Settings", "NES", first.string() + "|" + second.string());
  RomResolver r;
  resolve_rom_paths(b.root(), "MAME", r, NameLookup{});
  EXPECT_FALSE(r.learned_pattern.has_value());
  resolve_rom_paths(b.root(), "NES", r, NameLookup{});
  ASSERT_TRUE(r.learned_pattern.has_value());
  EXPECT_EQ(*r.learned_pattern, (canon(b.base()) / "Roms/%s/files").string());
  // Set once: a later wheel does not change it.
  auto later = b.rom_folder(b.base() / "Other/SNES");
  b.settings_ini("Settings", "SNES", later.string());
  resolve_rom_paths(b.root(), "SNES", r, NameLookup{});
  EXPECT_EQ(*r.learned_pattern, (canon(b.base()) / "Roms/%s/files").string());
}

TEST(RomPattern, MatchesWholeCharactersIgnoringCase) {
  const std::tuple<const char*, const char*, std::optional<std::string>> cases[] = {
      {"D:\\Emu\\mame\\roms", "MAME", "D:\\Emu\\%s\\roms"},
      {"/x/MAME/MaMe", "mame", "/x/%s/MaMe"},
      {"/roms/arcade", "MAME", std::nullopt},
      {"/roms/\xC3\x89LAN", "\xC3\xA9lan", "/roms/%s"},                           // É matches é
      {"/roms/\xCE\xA3\xCE\x91\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1\xCF\x82", "/roms/%sΑ"},  // ΣΑΣ|Α, final sigma
      {"/k/\xE2\x84\xAA" "ey", "key", "/k/%s"},                                  // Kelvin sign shrinks when lowered
      {"/r/\xC4\xB0stanbul", "i\xCC\x87stanbul", "/r/%s"},                       // İ grows when lowered
      {"/r/name", "", std::nullopt},
  };
  for (const auto& [text, wheel, pattern] : cases) EXPECT_EQ(rom_pattern_from(text, wheel), pattern) << text;
  EXPECT_EQ(apply_rom_pattern("/a/%s/b/%s", "NES"), "/a/NES/b/NES");
  EXPECT_EQ(apply_rom_pattern("/a/%d/%", "X"), "/a/%d/%");
}

TEST(RomFolderKey, CanonicalWithLetterCaseKept) {
  test::InstallationBuilder b;
  auto dir = b.rom_folder(b.base() / "ROMS/Mame");
  auto link = b.symlink(dir, b.base() / "Link");
  // One folder through a link or ".." has one key; the key is its canonical text as it stands.
  EXPECT_EQ(rom_folder_key(dir, NameLookup{}), fs::canonical(dir).string());
  EXPECT_EQ(rom_folder_key(link, NameLookup{}), rom_folder_key(dir, NameLookup{}));
  EXPECT_EQ(rom_folder_key(dir / "." / ".." / "Mame", NameLookup{}), rom_folder_key(dir, NameLookup{}));
  // Folders whose names differ only in letter case are two folders here: two keys.
  auto upper = b.rom_folder(b.base() / "Roms/CASE");
  auto lower = b.rom_folder(b.base() / "Roms/case");
  EXPECT_NE(rom_folder_key(upper, NameLookup{}), rom_folder_key(lower, NameLookup{}));
  EXPECT_TRUE(rom_folder_key(upper, NameLookup{}).ends_with("/Roms/CASE"));
  EXPECT_TRUE(rom_folder_key(lower, NameLookup{}).ends_with("/Roms/case"));
  // Missing folders keep their text as passed; only invalid UTF-8 is replaced.
  EXPECT_EQ(rom_folder_key("/Nowhere/\xC3\x89MU/\xCE\xA3", NameLookup{}), "/Nowhere/\xC3\x89MU/\xCE\xA3");
  EXPECT_EQ(rom_folder_key("D:\\Roms\\MAME", NameLookup{}), "D:\\Roms\\MAME");
  EXPECT_EQ(rom_folder_key("/x/\xFF", NameLookup{}), "/x/\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quorvel::velarro

// Hostile files in the installation's fixed places: pipes, devices, huge and runaway files
// give each reader's error for an unreadable file (or a parse error) at once, within the caps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include <fmt/format.h>

#include "fs/name_lookup.h"
#include "support/installation_builder.h"
#include "velarro/exe_info.h"
#include "velarro/file_caps.h"
#include "velarro/main_menu_reader.h"
#include "velarro/rl_emulators.h"
#include "velarro/rom_resolver.h"
#include "velarro/theme_artwork.h"
#include "velarro/xml_pull_reader.h"

namespace quorvel::velarro {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The four hostile entries: a FIFO, which would block a plain open or read until a writer appears;
// a symlink to the endless zero device; a folder where a file is expected; and a sparse file one
// byte over the settings-file cap.
enum class Hostile { pipe, dev_zero, folder, sparse_huge };

// Puts the hostile thing at `where` (replacing what is there).
void place(Hostile h, const fs::path& where) {
  // The builder has already written real files at these paths, and mkfifo, create_symlink and
  // create_directory all fail if an entry already exists, so the old one is removed first.
  fs::remove_all(where);
  fs::create_directories(where.parent_path());
  switch (h) {
    // A failed ASSERT in this void helper returns only from place, not from the test, so the test
    // would go on with nothing at `where`.
    case Hostile::pipe: ASSERT_EQ(::mkfifo(where.c_str(), 0644), 0); break;
    case Hostile::dev_zero: fs::create_symlink("/dev/zero", where); break;
    case Hostile::folder: fs::create_directory(where); break;
    // The file holds one '[' byte, and resize_file pads it with zeros to kMaxSettingsFileBytes + 1
    // bytes without writing them, so its reported size is just over the cap.
    case Hostile::sparse_huge:
      { std::ofstream(where).put('['); }
      fs::resize_file(where, kMaxSettingsFileBytes + 1);
      break;
  }
}

TEST(HostileFiles, EveryReaderRefusesAtOnce) {
  const std::pair<Hostile, const char*> kinds[] = {
      {Hostile::pipe, "pipe"}, {Hostile::dev_zero, "/dev/zero"}, {Hostile::folder, "folder"},
      {Hostile::sparse_huge, "huge"}};
  // Each kind gets a fresh builder, so hostile entries from the previous kind never carry over.
  for (const auto& [kind, label] : kinds) {
    test::InstallationBuilder b;
    b.main_menu({"MAME"});
    auto ini = b.settings_ini("Settings", "MAME", "Roms", "zip");
    auto rl = b.rl_emulators_ini(0, "MAME", "..\\Roms");
    auto theme = b.theme_zip("MAME", "<artwork1/>");
    // The settings ini, the launcher ini and the theme zip all become the same hostile entry, so
    // every reader below meets it in its own fixed place.
    for (const auto& p : {ini, rl, theme}) place(kind, p);
    // One timer covers every read; a reader that blocked on the pipe or kept reading the zero
    // device would hang or miss the five-second bound at the end.
    const auto start = Clock::now();

    EXPECT_FALSE(read_exe_info(ini).has_value()) << label;
    EXPECT_FALSE(read_rl_rom_paths(rl).has_value()) << label;
    auto slots = read_theme_artwork(theme);
    ASSERT_FALSE(slots.has_value()) << label;
    // Only the huge file is expected to fail as a bad archive (Zip); the pipe, device and folder
    // must fail as Io before any archive parsing starts.
    EXPECT_EQ(slots.error().kind, kind == Hostile::sparse_huge ? ThemeArtworkError::Kind::Zip : ThemeArtworkError::Kind::Io)
        << label;
    // With the theme unreadable, the wheel's artwork set must be the full set, so a failed theme
    // read never narrows it.
    EXPECT_EQ(wheel_artwork_set(b.media_folder("MAME"), NameLookup{}), full_artwork_set()) << label;
    RomResolver r;
    // Both ROM sources for MAME (its settings ini and its launcher ini) are hostile, so resolution
    // must report no source.
    EXPECT_EQ(resolve_rom_paths(b.root(), "MAME", r, NameLookup{}).rom_source, RomSource::None) << label;

    // The huge case is left out because this check expects an FsError; oversized Main Menu content
    // is tested as a parse error in the next test.
    if (kind != Hostile::sparse_huge) {
      place(kind, b.main_menu_path());
      auto menu = read_main_menu_wheels(b.main_menu_path());
      ASSERT_FALSE(menu.has_value()) << label;
      EXPECT_TRUE(std::holds_alternative<FsError>(menu.error().value)) << label;
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << label;
  }
}

TEST(HostileFiles, RunawayMainMenuTokensAreParseErrors) {
  test::InstallationBuilder b;
  // An attribute that never closes in a large sparse file stops at the tag cap.
  b.main_menu_raw("<menu><game name=\"");
  // 64u << 20 is 64 MiB of zeros after the opening quote, so the value never closes, and the
  // reader must stop once the tag passes kMaxTagBytes. Position 6 is where "<game" starts, just
  // after the six bytes of "<menu>".
  fs::resize_file(b.main_menu_path(), 64u << 20);
  auto runaway = read_main_menu_wheels(b.main_menu_path());
  ASSERT_FALSE(runaway.has_value());
  EXPECT_EQ(main_menu_error_message(runaway.error()),
            fmt::format("xml: at pos 6: tag longer than {} bytes", XmlPullReader::kMaxTagBytes));

  std::string deep;
  // The loop runs kMaxDepth + 1 times, one element past the cap; with a cap of 3 the text would be
  // "<a><a><a><a>".
  for (std::size_t i = 0; i <= XmlPullReader::kMaxDepth; ++i) deep += "<a>";
  auto nested = parse_main_menu_wheels(deep);
  ASSERT_FALSE(nested.has_value());
  EXPECT_TRUE(main_menu_error_message(nested.error()).ends_with(
      fmt::format("elements nested deeper than {}", XmlPullReader::kMaxDepth)));
  // Just under the cap still reads (and fails only for the elements left open).
  deep.resize(deep.size() - 3);
  auto open = parse_main_menu_wheels(deep);
  ASSERT_FALSE(open.has_value());
  // At the cap, nesting is accepted, and the parse fails only at the end of input because elements
  // are still open.
  EXPECT_TRUE(main_menu_error_message(open.error()).ends_with("<a> is not closed"));
}

TEST(HostileFiles, LauncherLinesAndFilesAreCapped) {
  test::InstallationBuilder b;
  auto roms = b.rom_folder("Roms/MAME");
  // The first case puts a line one byte over kMaxLauncherLineBytes before the rom_path line. The
  // second adds 1000-byte comment lines (999 ';' plus a newline) until the text is over
  // kMaxSettingsFileBytes; the `<=` test guarantees the rom_path line starts past the file cap.
  const std::pair<const char*, std::string> cases[] = {
      {"a line above the cap", std::string(kMaxLauncherLineBytes + 1, 'x') + "\nrom_path=..\\Roms\\MAME\n"},
      {"a match after the file cap", [] {
         std::string lines;
         while (lines.size() <= kMaxSettingsFileBytes) lines += std::string(999, ';') + "\n";
         return lines + "rom_path=..\\Roms\\MAME\n";
       }()},
  };
  for (const auto& [label, content] : cases) {
    auto rl = b.rl_emulators_ini_raw(0, "MAME", content);
    auto got = read_rl_rom_paths(rl);
    ASSERT_FALSE(got.has_value()) << label;
    // Both cases must report file_too_large; treating the file as having no rom_path line would
    // not satisfy this check.
    EXPECT_EQ(got.error().code, std::make_error_code(std::errc::file_too_large)) << label;
  }
  // Within the caps, the same line is found.
  b.rl_emulators_ini_raw(0, "MAME", std::string(kMaxLauncherLineBytes - 1, 'x') + "\nrom_path=..\\Roms\\MAME\n");
  RomResolver r;
  // The rewritten MAME launcher file has a line one byte under the cap, so its rom_path line is
  // read, and "..\Roms\MAME" is expected to resolve to the folder made at Roms/MAME.
  EXPECT_EQ(resolve_rom_paths(b.root(), "MAME", r, NameLookup{}).rom_paths, std::vector<fs::path>{fs::canonical(roms)});
}

TEST(HostileFiles, ShareFormLauncherEntriesNameNothing) {
  test::InstallationBuilder b;
  // "\\tmp\x\Roms" must not become the local /tmp/x/Roms.
  auto local = b.rom_folder(b.base() / "share/Roms");
  // For a local folder such as /tmp/x/share/Roms, relative_path drops the leading "/" and gives
  // "tmp/x/share/Roms", so `share` becomes "\\tmp/x/share/Roms".
  const std::string share = "\\\\" + local.relative_path().string();
  std::string backslashed = share;
  // Turning every '/' into '\' gives "\\tmp\x\share\Roms", the Windows share form that both ini
  // files receive.
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  b.rl_emulators_ini(0, "MAME", backslashed);
  b.settings_ini("Settings", "NES", backslashed);
  RomResolver r;
  EXPECT_EQ(resolve_rom_paths(b.root(), "MAME", r, NameLookup{}).rom_source, RomSource::None);
  EXPECT_EQ(resolve_rom_paths(b.root(), "NES", r, NameLookup{}).rom_source, RomSource::None);
  // local.string() already begins with "/", so this entry starts with "//", the share form, and
  // must give nullopt even though the local system would read it as the same folder.
  EXPECT_EQ(resolve_rom_entry(fmt::format("/{}", local.string()), b.root(), NameLookup{}), std::nullopt);
  // The same folder written as a plain absolute path resolves to its canonical path.
  EXPECT_EQ(resolve_rom_entry(local.string(), b.root(), NameLookup{}), fs::canonical(local));
}

}  // namespace
}  // namespace quorvel::velarro

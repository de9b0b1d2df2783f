// RocketLauncher's rom_path lines and the ROM extension list.
#include "velarro/rl_emulators.h"

#include <gtest/gtest.h>

#include "support/installation_builder.h"
#include "velarro/rom_extensions.h"

namespace quorvel::velarro {
namespace {

using Strings = std::vector<std::string>;

TEST(RlEmulators, MatchesOnlyRomPathLines) {
  // The key must be exactly rom_path in any letter case. Leading white space and blanks around '='
  // are allowed, and the value is trimmed but its inner " | " is kept. A ';' comment, a longer
  // key, a non-ASCII prefix, a blank inside the key or a cut-off key gives no value.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Rom_Path=D:\\x", "D:\\x"},
      {"  ROM_PATH   =   a | b  ", "a | b"},
      {"\trom_path=", ""},
      {"rom_paths=x", std::nullopt},
      {"rom_path_x=1", std::nullopt},
      {";rom_path=x", std::nullopt},
      {"\xC3\xA9rom_path=x", std::nullopt},
      {"rom_path x=1", std::nullopt},
      {"rom_pat", std::nullopt},
  };
  for (const auto& [line, value] : cases) {
    auto got = rl_rom_path_value(line);
    // Presence is compared first; values are compared only when both sides have one.
    EXPECT_EQ(got.has_value(), value.has_value()) << line;
    if (got && value) {
      EXPECT_EQ(*got, *value) << line;
    }
  }
}

TEST(RlEmulators, SplitsTrimsAndTurnsBackslashes) {
  // The value is split on '|', each piece is trimmed, empty pieces are dropped, and every '\'
  // becomes '/', so "\\nas" becomes "//nas".
  EXPECT_EQ(split_rl_rom_paths(" D:\\Roms\\MAME |  \\\\nas\\share\\roms | "),
            (Strings{"D:/Roms/MAME", "//nas/share/roms"}));
  // The empty piece between "||" is dropped, while the repeated entry is kept.
  EXPECT_EQ(split_rl_rom_paths("..\\Roms||..\\Roms"), (Strings{"../Roms", "../Roms"}));
  EXPECT_EQ(split_rl_rom_paths(""), Strings{});
}

TEST(RlEmulators, ReadsTheFirstMatchingLine) {
  test::InstallationBuilder b;
  // The file has a non-ASCII comment, CRLF line ends and a commented-out rom_path. The first
  // uncommented match wins, so the later "rom_path=Z" is ignored, and the CR does not end up in
  // the value.
  auto ini = b.rl_emulators_ini_raw(0, "MAME",
                                    "; Kommentar auf Deutsch: \xC3\xBC\xC3\xB6\n[ROOT]\r\n;rom_path=X\r\n"
                                    "Rom_Path = D:\\Roms\\MAME | \\\\nas\\roms |\r\nrom_path=Z\r\n");
  auto paths = read_rl_rom_paths(ini);
  ASSERT_TRUE(paths.has_value());
  EXPECT_EQ(*paths, (Strings{"D:/Roms/MAME", "//nas/roms"}));

  // A last line without a line feed is read too.
  auto tail = b.rl_emulators_ini_raw(1, "NES", "[x]\nrom_path=..\\Roms");
  EXPECT_EQ(read_rl_rom_paths(tail).value(), Strings{"../Roms"});

  // Lines after the match are never read, so bad bytes there do no harm.
  auto after = b.rl_emulators_ini_raw(2, "SNES", "rom_path=a\n\xFF\xFF\n");
  EXPECT_EQ(read_rl_rom_paths(after).value(), Strings{"a"});

  auto none = b.rl_emulators_ini_raw(0, "None", "[ROOT]\nEmu_Path=x\n");
  // A file with no rom_path line gives an empty list, not an error.
  EXPECT_EQ(read_rl_rom_paths(none).value(), Strings{});
}

TEST(RlEmulators, FailuresAndTheMissingFile) {
  test::InstallationBuilder b;
  // A missing Emulators.ini also gives an empty list rather than an error.
  EXPECT_EQ(read_rl_rom_paths(b.root() / "RocketLauncher/Settings/X/Emulators.ini").value(), Strings{});

  auto folder = read_rl_rom_paths(b.folder("RocketLauncher/Settings/Y/Emulators.ini"));
  ASSERT_FALSE(folder.has_value());
  // A folder at the file's path is an error, unlike a missing file.
  EXPECT_EQ(folder.error().code, std::errc::is_a_directory);

  // The invalid UTF-8 comes before the match, so it is read and fails; the same kind of bytes
  // after a match did no harm above.
  auto bad = read_rl_rom_paths(b.rl_emulators_ini_raw(0, "Z", "[ROOT]\n\xC3(\nrom_path=a\n"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().code, std::errc::illegal_byte_sequence);

  // A rom_path line longer than the read buffer is put together across reads.
  std::string long_value(20000, 'a');
  // A 9000-blank line and then a rom_path line of over 20000 bytes; for this to pass,
  // kMaxLauncherLineBytes must be larger than that line.
  auto big = b.rl_emulators_ini_raw(0, "Big", std::string(9000, ' ') + "\nrom_path=" + long_value + "\n");
  EXPECT_EQ(read_rl_rom_paths(big).value(), Strings{long_value});
}

TEST(RomExtensions, SplitsTrimsAndLowerCases) {
  // Extensions are split on '|', trimmed and lowercased. Empty pieces are dropped, while a leading
  // '.' and repeats are kept.
  EXPECT_EQ(parse_rom_extensions(" ZIP | 7z || .Bin "), (Strings{"zip", "7z", ".bin"}));
  EXPECT_EQ(parse_rom_extensions("Zip| 7Z|zip"), (Strings{"zip", "7z", "zip"}));
  // Lowercasing also covers non-ASCII: É becomes é, and "XE" becomes "xe".
  EXPECT_EQ(parse_rom_extensions("\xC3\x89XE"), Strings{"\xC3\x89xe"});
  EXPECT_EQ(parse_rom_extensions(""), Strings{});
}

}  // namespace
}  // namespace quorvel::velarro

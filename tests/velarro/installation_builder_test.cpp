// Checks that the fixture builder writes the layout and archives the other tests rely on.
#include "support/installation_builder.h"

#include <gtest/gtest.h>
#include <zip.h>

namespace quorvel::test {
namespace {
namespace fs = std::filesystem;

TEST(InstallationBuilder, WritesTheInstallationLayout) {
  InstallationBuilder b;
  // The second name checks that the writer escapes '&' and '"' as &amp; and &quot; in the
  // attribute.
  b.main_menu({"MAME", "Tom & \"Jerry\""});
  EXPECT_EQ(read_file(b.root() / "Databases/Main Menu/Main Menu.xml"),
            "<?xml version=\"1.0\" standalone=\"yes\"?>\n<menu>\n  <game name=\"MAME\"/>\n"
            "  <game name=\"Tom &amp; &quot;Jerry&quot;\"/>\n</menu>\n");

  // media_file writes a file of the given byte count under Media/<wheel>/ and returns its path.
  EXPECT_EQ(fs::file_size(b.media_file("MAME", "Video/a.mp4", 7)), 7u);
  EXPECT_TRUE(fs::is_regular_file(b.root() / "Media/MAME/Video/a.mp4"));
  EXPECT_TRUE(fs::is_regular_file(b.frontend_file("x.png")));
  EXPECT_TRUE(fs::is_regular_file(b.root() / "Media/Frontend/x.png"));
  b.main_menu_media_file("Images/y.png", 3);
  EXPECT_EQ(fs::file_size(b.root() / "Media/Main Menu/Images/y.png"), 3u);

  b.settings_ini("Settings_Windows", "MAME", "D:\\Roms\\MAME", "zip");
  // The settings file holds one "[exe info]" section with rompath and romextension keys,
  // backslashes written as given.
  EXPECT_EQ(read_file(b.root() / "Settings_Windows/MAME.ini"), "[exe info]\nrompath=D:\\Roms\\MAME\nromextension=zip\n");

  // Launcher folders: inside the root, beside it, and two levels above, all inside the base.
  EXPECT_EQ(b.launcher_folder(0), b.root() / "RocketLauncher");
  EXPECT_EQ(b.launcher_folder(1), b.root().parent_path() / "RocketLauncher");
  EXPECT_EQ(b.launcher_folder(2), b.root().parent_path().parent_path() / "RocketLauncher");
  auto rl = b.rl_emulators_ini(2, "MAME", "..\\Roms");
  EXPECT_EQ(rl, b.launcher_folder(2) / "Settings/MAME/Emulators.ini");
  // The launcher file writes the key as "Rom_Path", so readers of it must match the key without
  // regard to letter case.
  EXPECT_NE(read_file(rl).find("Rom_Path=..\\Roms\n"), std::string::npos);
  // rfind with a start position of 0 can only match at the beginning, so comparing with 0 is a
  // prefix test: even the launcher two levels above the root lies inside the temporary base.
  EXPECT_EQ(b.launcher_folder(2).string().rfind(b.base().string(), 0), 0u);

  auto roms = b.rom_folder(b.base() / "Roms/MAME", {{"a.zip", 10}, {"sub/b.zip", 5}});
  EXPECT_EQ(fs::file_size(roms / "a.zip"), 10u);
  EXPECT_EQ(fs::file_size(roms / "sub/b.zip"), 5u);

  // symlink makes a link at a path relative to the root and returns it; is_directory follows the
  // link to the ROM folder.
  auto link = b.symlink(roms, "Roms/link");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_directory(link));
}

// Reads a whole archive entry in 256-byte chunks. `error` is 0 on success; if the entry cannot be
// opened, it is libzip's error code and the result is empty; if a read fails, it is that error
// code and the result holds whatever was read before the failure.
std::string read_entry(zip_t* za, zip_uint64_t index, int& error) {
  error = 0;
  zip_file_t* f = zip_fopen_index(za, index, 0);
  if (!f) {
    error = zip_error_code_zip(zip_get_error(za));
    return {};
  }
  std::string out;
  char buf[256];
  zip_int64_t n;
  while ((n = zip_fread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  // zip_fread returns 0 at the end of the entry and a negative value on failure; only the negative
  // case sets an error.
  if (n < 0) error = zip_error_code_zip(zip_file_get_error(f));
  zip_fclose(f);
  return out;
}

TEST(InstallationBuilder, WritesThemeArchivesInOrderWithEncryptionAndCorruption) {
  InstallationBuilder b;
  // The two names differ only in letter case, so the archive holds both, in this order. The first
  // is stored uncompressed, and the third is deflated and password-protected.
  auto zip = b.theme_zip("MAME", {{"Theme.xml", "<theme/>", ZipMethod::store},
                                  {"theme.xml", "<artwork1/>"},
                                  {"secret.xml", "hidden", ZipMethod::deflate, "pw"}});
  EXPECT_EQ(zip, b.root() / "Media/MAME/Themes/default.zip");
  int err = 0;
  zip_t* za = zip_open(zip.c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(za, nullptr);
  // All three entries are kept in the order given; the case-only duplicate is not merged.
  ASSERT_EQ(zip_get_num_entries(za, 0), 3);
  EXPECT_STREQ(zip_get_name(za, 0, 0), "Theme.xml");
  EXPECT_STREQ(zip_get_name(za, 1, 0), "theme.xml");
  EXPECT_EQ(read_entry(za, 1, err), "<artwork1/>");
  EXPECT_EQ(err, 0);
  read_entry(za, 2, err);
  // The encrypted entry cannot be opened without a password, so read_entry returns empty with
  // ZIP_ER_NOPASSWD.
  EXPECT_EQ(err, ZIP_ER_NOPASSWD);
  zip_close(za);

  // A flipped byte in stored data keeps the archive readable but fails the CRC check.
  ASSERT_TRUE(corrupt_bytes(zip, "<theme/>"));
  za = zip_open(zip.c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(za, nullptr);
  read_entry(za, 0, err);
  EXPECT_EQ(err, ZIP_ER_CRC);
  zip_close(za);

  // An empty entry list still has to give an archive that opens, with zero entries.
  auto empty = b.theme_zip("Empty", std::vector<ZipEntry>{});
  za = zip_open(empty.c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(za, nullptr);
  EXPECT_EQ(zip_get_num_entries(za, 0), 0);
  zip_close(za);
}

TEST(InstallationBuilder, UnreadableReportsWhetherItTookEffect) {
  InstallationBuilder b;
  auto dir = b.rom_folder("Locked", {{"a.zip", 1}});
  // make_unreadable reports whether the permission change really blocks reading; under privileges
  // that ignore permission bits it may not.
  bool refused = b.make_unreadable("Locked");
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // The check is only that the report agrees with an actual listing attempt, so it holds whether
  // or not the folder could be locked.
  EXPECT_EQ(refused, static_cast<bool>(ec));
}

}  // namespace
}  // namespace quorvel::test

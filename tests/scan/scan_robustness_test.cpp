// Bad input never stops a scan: broken theme archives, bad settings and launcher files, link
// loops, unreadable folders; and a scan writes nothing in the source.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "scan/media_tree.h"
#include "scan/rom_entities.h"
#include "scan/scan_source.h"
#include "support/scan_test_support.h"
#include "support/installation_builder.h"
#include "support/unprivileged.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::InstallationBuilder;
using test::ZipEntry;
using test::ZipMethod;

// Looks a wheel up by name and throws when it is missing, so an absent wheel fails the test
// instead of reading past the list.
const WheelScan& wheel_of(const ScanCache& c, const std::string& name) {
  for (const auto& w : c.result.wheels)
    if (w.name == name) return w;
  throw std::runtime_error("no wheel " + name);
}

// Each test gets its own temporary folder and a sink that records the scan's events.
class ScanRobustness : public ::testing::Test {
 protected:
  test::ScopedTempFolder tmp_;
  test::RecordingSink sink_;
};

// Three broken theme archives (not a zip, a bad checksum, and a theme text over the size limit)
// each fall back to artwork slots 1 to 4. Artwork1's 10 bytes then count toward the Images
// minimum, while "Good" names only artwork2, so its minimum is 0.
TEST_F(ScanRobustness, BrokenThemeArchivesFallBackToEveryArtworkSlot) {
  InstallationBuilder b;
  b.main_menu({"NotZip", "BadCrc", "Huge", "Good"});
  b.media_text("NotZip", "Themes/default.zip", "this is no archive");
  // Stored without compression, so MARKER lies as plain bytes in the archive where corrupt_bytes
  // can change them, and the entry's checksum no longer matches.
  fs::path crc = b.theme_zip("BadCrc", std::vector<ZipEntry>{{"theme.xml", "<t><artwork2/>MARKER</t>", ZipMethod::store}});
  ASSERT_TRUE(test::corrupt_bytes(crc, "MARKER"));
  // 17u << 20 is 17,825,792 spaces, which makes the theme text more than 17 MiB.
  b.theme_zip("Huge", std::vector<ZipEntry>{{"theme.xml", "<t><artwork2/>" + std::string(17u << 20, ' ') + "</t>"}});
  b.theme_zip("Good", "<t><artwork2/></t>");
  for (const char* w : {"NotZip", "BadCrc", "Huge", "Good"}) b.media_file(w, "Images/Artwork1/a.png", 10);

  auto cache = scan_source(b.root(), sink_);
  ASSERT_TRUE(cache);
  for (const char* w : {"NotZip", "BadCrc", "Huge"}) {
    EXPECT_EQ(wheel_of(*cache, w).artwork_refs, (std::vector<std::uint8_t>{1, 2, 3, 4})) << w;
    EXPECT_EQ(cache->wheel_index.at(w).media_min.at("Images"), 10u) << w;
  }
  EXPECT_EQ(wheel_of(*cache, "Good").artwork_refs, std::vector<std::uint8_t>{2});
  EXPECT_EQ(cache->wheel_index.at("Good").media_min.at("Images"), 0u);
}

// BadIni's section header has no closing bracket, and BadLauncher has a byte that is not UTF-8 in
// a comment. Both resolve nothing and each adds one of the two warnings. Fallback's first file is
// skipped for its bad byte, and the Windows file gives "7z". The size is still 3, because a.zip is
// counted though it does not match "7z".
TEST_F(ScanRobustness, BadSettingsAndLauncherFilesCountAsAbsent) {
  InstallationBuilder b;
  b.main_menu({"BadIni", "BadLauncher", "Fallback"});
  fs::path roms = b.rom_folder(b.base() / "roms", {{"a.zip", 3}});
  b.settings_ini_raw("Settings_Android", "BadIni", "[exe info\nrompath=" + roms.string() + "\n");
  b.rl_emulators_ini_raw(0, "BadLauncher", "; caf\xe9\n[ROOT]\nRom_Path=" + roms.string() + "\n");
  // Invalid UTF-8 in the first settings file: the next one is read.
  b.settings_ini_raw("Settings_Android", "Fallback", "[exe info]\nromextension=zip\n; \xff\n");
  b.settings_ini("Settings_Windows", "Fallback", roms.string(), "7z");

  auto cache = scan_source(b.root(), sink_);
  ASSERT_TRUE(cache);
  EXPECT_EQ(wheel_of(*cache, "BadIni").rom_source, RomSource::None);
  EXPECT_EQ(wheel_of(*cache, "BadLauncher").rom_source, RomSource::None);
  const WheelScan& fallback = wheel_of(*cache, "Fallback");
  EXPECT_EQ(fallback.rom_source, RomSource::SystemIni);
  EXPECT_EQ(fallback.rom_ext, "7z");
  EXPECT_EQ(fallback.rom_size_full, 3u);
  EXPECT_EQ(cache->result.rom_resolver_warnings.size(), 2u);
}

// The "up" link would loop back, Video is a link to the wheel's own media folder, "sub/loop"
// points back at the ROM root, and g_link.zip points at a real file. Only real files count: 10
// bytes of media under Images alone, and 4 ROM bytes from sub/g.zip. The root's file list stays
// empty because g_link.zip is not taken as a file.
TEST_F(ScanRobustness, LinkLoopsAndLinksAreNeitherCountedNorEntered) {
  InstallationBuilder b;
  b.main_menu({"Loop"});
  b.media_file("Loop", "Images/Wheel/a.png", 10);
  b.symlink("..", "Media/Loop/Images/Wheel/up");
  b.symlink(b.media_folder("Loop"), "Media/Loop/Video");  // a category that is a link
  fs::path roms = b.rom_folder(b.base() / "roms", {{"sub/g.zip", 4}});
  b.symlink(roms, roms / "sub/loop");
  b.symlink(roms / "sub/g.zip", roms / "g_link.zip");
  b.settings_ini("Settings", "Loop", roms.string());

  auto cache = scan_source(b.root(), sink_);
  ASSERT_TRUE(cache);
  const WheelScan& w = wheel_of(*cache, "Loop");
  EXPECT_EQ(w.media_size_full, 10u);
  EXPECT_EQ(cache->wheel_index.at("Loop").media_full, (ByteMap{{"Images", 10}}));
  EXPECT_EQ(w.rom_size_full, 4u);
  EXPECT_TRUE(cache->rom_roots.begin()->second.files.empty());
}

// The kept index holds names as text: bytes that are not UTF-8 become U+FFFD, and two names that
// then read the same are one entry with both sizes.
TEST_F(ScanRobustness, RomNamesThatAreNotUtf8AreKeptAsTextAndTheirSizesAddUp) {
  InstallationBuilder b;
  b.main_menu({"Odd"});
  fs::path roms = b.rom_folder(b.base() / "roms",
                               {{"bad \xff.zip", 3}, {"bad \xfe.zip", 4}, {"z.zip", 1}, {"\xc3\xa9.zip", 2},
                                {"set \xff/a.bin", 5}, {"set \xfe/b.bin", 6}});
  b.settings_ini("Settings", "Odd", roms.string());

  auto cache = scan_source(b.root(), sink_);
  ASSERT_TRUE(cache);
  ASSERT_EQ(cache->rom_roots.size(), 1u);
  const RomRootIndex& root = cache->rom_roots.begin()->second;
  // The two "bad" names read the same once each bad byte becomes U+FFFD, so their 3 and 4 bytes
  // merge into 7, and the two "set" folders merge 5 and 6 into 11. The total is 3+4+1+2+5+6 = 21.
  EXPECT_EQ(root.files, (FlatByteMap{{"bad \xef\xbf\xbd.zip", 7}, {"z.zip", 1}, {"\xc3\xa9.zip", 2}}));
  EXPECT_EQ(root.dirs, (FlatByteMap{{"set \xef\xbf\xbd", 11}}));
  EXPECT_EQ(root.total_bytes, 21u);
  EXPECT_EQ(wheel_of(*cache, "Odd").rom_size_full, 21u);
}

// Wheel names that are not a single folder name are never joined into a path, so the file under
// Media/a/b/Video is not measured and neither wheel gets a media folder.
TEST_F(ScanRobustness, NameThatIsNoFolderNameMeasuresNothing) {
  InstallationBuilder b;
  b.main_menu({"..", "a/b"});
  b.media_file("x", "Video/v.mp4", 10);
  b.file("Media/a/b/Video/v.mp4", 10);
  auto cache = scan_source(b.root(), sink_);
  ASSERT_TRUE(cache);
  for (const char* w : {"..", "a/b"}) {
    EXPECT_FALSE(wheel_of(*cache, w).has_media_folder) << w;
    EXPECT_EQ(wheel_of(*cache, w).media_size_full, 0u) << w;
  }
}

// Artwork1 and "locked" are closed to everyone. The child's scan sees 10+20 = 30 bytes of media
// (Artwork1's 40 are skipped) and 1 ROM byte (locked/b.zip's 2 are skipped), with no warning. The
// sink gets three events, as many as started, one wheel and done make.
TEST_F(ScanRobustness, UnreadableFoldersAreSkippedWithoutAWarning) {
  InstallationBuilder b;
  b.main_menu({"W"});
  b.media_file("W", "Video/a.mp4", 10);
  b.media_file("W", "Images/Wheel/a.png", 20);
  b.media_file("W", "Images/Artwork1/a.png", 40);
  fs::path roms = b.rom_folder(b.base() / "roms", {{"a.zip", 1}, {"locked/b.zip", 2}});
  b.settings_ini("Settings", "W", roms.string());
  test::open_tree_to_others(b.base());
  fs::permissions(b.media_folder("W") / "Images" / "Artwork1", fs::perms::none);
  fs::permissions(roms / "locked", fs::perms::none);
  // Opened to all so that the unprivileged child can use the test's temporary folder.
  fs::permissions(tmp_.path(), fs::perms::all);

  auto text = test::run_unprivileged([&] {
    test::RecordingSink sink;
    auto r = scan_source(b.root(), sink);
    if (!r) return std::string("failed");
    const WheelScan& w = r->result.wheels.at(0);
    return fmt::format("{} {} {} {}", w.media_size_full, w.rom_size_full, r->result.rom_resolver_warnings.size(),
                       sink.events.size());
  });
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "30 1 0 3");
}

// The scan, both media-tree listings and the ROM listing all run between two snapshots of the
// tree. Equal snapshots show that none of them created, changed or removed anything under the
// base.
TEST_F(ScanRobustness, NothingInTheSourceIsWritten) {
  InstallationBuilder b;
  b.main_menu({"A", "B"});
  b.media_file("A", "Video/v.mp4", 10);
  b.theme_zip("A", "<t><artwork1/></t>");
  fs::path roms = b.rom_folder(b.base() / "roms", {{"a.zip", 1}, {"sub/b.zip", 2}});
  b.settings_ini("Settings", "A", roms.string(), "zip");
  b.rl_emulators_ini(2, "B", roms.string());
  auto before = test::tree_snapshot(b.base());

  ASSERT_TRUE(scan_source(b.root(), sink_));
  ASSERT_TRUE(list_media_tree(b.root(), "A", std::nullopt));
  ASSERT_TRUE(list_media_tree(b.root(), "A", std::string("Video")));
  EXPECT_EQ(list_rom_entities(b.root(), "A").sources.size(), 1u);
  EXPECT_EQ(test::tree_snapshot(b.base()), before);
}

}  // namespace
}  // namespace quorvel

// The whole scan on generated installations: the exact reply, the cache's indexes, the progress
// events, the log lines, and the failure of an unreadable Main Menu.xml.
#include "scan/scan_source.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "scan/scan_result_json.h"
#include "scan/scan_log.h"
#include "support/scan_test_support.h"
#include "support/installation_builder.h"
#include "support/unprivileged.h"
#include "velarro/main_menu_reader.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::FileEntry;
using test::InstallationBuilder;

// Five wheels: MAME (media, settings ROM folder that teaches the pattern), Sega Genesis (found
// by the pattern), Shared (the MAME folder twice, loose media files only), RL (RocketLauncher
// one level above the root) and NoMedia (nothing at all).
struct MainFixture {
  InstallationBuilder b;
  // ROM folders made by the constructor, kept so the tests can spell out their canonical paths and
  // cache keys.
  fs::path mame_roms, sega_roms, rl_roms;
  // Read back from the written zip, so expected sizes add it instead of fixing a number.
  std::uint64_t theme_size = 0;

  MainFixture() {
    // MAME is listed twice, yet the scan reports five wheels in first-seen order, so the repeat is
    // dropped.
    b.main_menu({"MAME", "Sega Genesis", "Shared", "RL", "NoMedia", "MAME"});
    b.frontend_file("Images/a.png", 11);
    b.main_menu_media_file("Images/Wheel/b.png", 22);

    b.media_file("MAME", "Video/pacman.mp4", 100);
    b.media_file("MAME", "Video/Other/x.mp4", 7);
    b.media_file("MAME", "Images/Wheel/pacman.png", 30);
    b.media_file("MAME", "Images/Artwork1/pacman.png", 10);
    b.media_file("MAME", "Images/Artwork3/galaga.png", 20);
    b.media_file("MAME", "Images/Artwork7/a.png", 15);
    b.media_file("MAME", "Themes/old/x.zip", 9);
    b.media_file("MAME", "readme.txt", 5);
    // Loose files outside any category: readme.txt (5) and Genre (3) count toward the full size
    // but give no key in media_full.
    b.media_file("MAME", "Genre", 3);
    b.media_file("MAME", "Fonts/x.ttf", 4);
    // The theme names artwork1 and video, which is why MAME's artwork_refs is [1] and its minimal
    // Images keeps Wheel and Artwork1 (30+10 = 40) but not Artwork3 or Artwork7.
    theme_size = fs::file_size(b.theme_zip("MAME", "<Theme><artwork1/><video/></Theme>"));
    // Both links lead to 5000 bytes outside the media folder; the expected totals and the 11-file
    // count leave them out, so links add nothing.
    b.rom_folder(b.base() / "big", {{"huge.bin", 5000}});
    b.symlink(b.base() / "big", "Media/MAME/Images/Big");
    b.symlink(b.base() / "big/huge.bin", "Media/MAME/Video/link.mp4");

    // Four files of 50+60+5+5 = 120 bytes; dk/a and dk/b appear in the ROM root index as one dir
    // entry dk of 10 bytes.
    mame_roms = b.rom_folder(b.base() / "Emu/MAME/roms", {{"pacman.zip", 50}, {"galaga.zip", 60}, {"dk/a", 5}, {"dk/b", 5}});
    // Only MAME gets a rompath with extension zip, so its reply carries rom_ext zip and SystemIni,
    // while Sega Genesis, with no ini, reports LearnedPattern and an empty rom_ext.
    b.settings_ini("Settings", "MAME", mame_roms.string(), "zip");
    sega_roms = b.rom_folder(b.base() / "Emu/Sega Genesis/roms", {{"sonic.md", 70}});

    // A file named Video, not a folder: Shared holds only loose files, so its category maps stay
    // empty while its full size is 6+4 = 10 and its min is 6.
    b.media_file("Shared", "Video", 6);
    b.media_file("Shared", "notes.txt", 4);
    // The same folder twice, joined by " | ", gives two rom_paths with equal keys and 240 bytes
    // for the wheel (120 each), yet only one rom_roots entry.
    b.settings_ini("Settings_Windows", "Shared", mame_roms.string() + " | " + mame_roms.string());

    // RL's ROMs sit beside the RocketLauncher folder and are reached through the relative
    // ..\RLRoms in its emulators ini.
    rl_roms = b.rom_folder(b.launcher_folder(1).parent_path() / "RLRoms", {{"x.rom", 9}});
    b.rl_emulators_ini(1, "RL", "..\\RLRoms");
  }
};

// The canonical path as a string, the form used in rom_folder_keys and as the rom_roots key.
std::string key_of(const fs::path& p) { return fs::canonical(p).string(); }

class ScanSource : public ::testing::Test {
 protected:
  // The expected log-file line places Quorvel-scan.log inside this folder.
  test::ScopedTempFolder tmp_;
  // Collects each event name and payload the scan emits, in order.
  test::RecordingSink sink_;
};

TEST_F(ScanSource, ReplyIsExact) {
  MainFixture f;
  // The result is serialised to one exact string, so field order, wheel order and every size are
  // pinned at once.
  auto cache = scan_source(f.b.root(), sink_);
  ASSERT_TRUE(cache);
  auto json = scan_result_to_json(cache->result);
  ASSERT_TRUE(json) << json.error();

  std::string root = fs::canonical(f.b.root()).string();
  std::string mame = fs::canonical(f.mame_roms).string(), sega = fs::canonical(f.sega_roms).string();
  std::string rl = fs::canonical(f.rl_roms).string();
  std::uint64_t z = f.theme_size;
  // Doubled braces are literal in fmt. MAME's full 203 is Video 107 + Images 75 + Themes/old 9 +
  // Fonts 4 + readme 5 + Genre 3, plus the theme zip; its min of 143 is 3 above the categories'
  // 140.
  std::string want = fmt::format(
      R"j({{"vl_root":"{root}","wheels":[)j"
      R"j({{"name":"MAME","in_main_menu":true,"has_media_folder":true,"media_size_full":{mame_full},"media_size_min":{mame_min},)j"
      R"j("rom_paths":["{mame}"],"rom_folder_keys":["{mame_key}"],"rom_size_full":120,"rom_ext":"zip","rom_source":"SystemIni","artwork_refs":[1]}},)j"
      R"j({{"name":"Sega Genesis","in_main_menu":true,"has_media_folder":false,"media_size_full":0,"media_size_min":0,)j"
      R"j("rom_paths":["{sega}"],"rom_folder_keys":["{sega_key}"],"rom_size_full":70,"rom_ext":"","rom_source":"LearnedPattern","artwork_refs":[1,2,3,4]}},)j"
      R"j({{"name":"Shared","in_main_menu":true,"has_media_folder":true,"media_size_full":10,"media_size_min":6,)j"
      R"j("rom_paths":["{mame}","{mame}"],"rom_folder_keys":["{mame_key}","{mame_key}"],"rom_size_full":240,"rom_ext":"","rom_source":"SystemIni","artwork_refs":[1,2,3,4]}},)j"
      R"j({{"name":"RL","in_main_menu":true,"has_media_folder":false,"media_size_full":0,"media_size_min":0,)j"
      R"j("rom_paths":["{rl}"],"rom_folder_keys":["{rl_key}"],"rom_size_full":9,"rom_ext":"","rom_source":"RocketLauncher","artwork_refs":[1,2,3,4]}},)j"
      R"j({{"name":"NoMedia","in_main_menu":true,"has_media_folder":false,"media_size_full":0,"media_size_min":0,)j"
      R"j("rom_paths":[],"rom_folder_keys":[],"rom_size_full":0,"rom_ext":"","rom_source":"None","artwork_refs":[1,2,3,4]}}],)j"
      R"j("frontend_size":11,"main_menu_size":22,"settings_dirs":["Settings","Settings_Windows"],)j"
      R"j("rom_resolver_warnings":["NoMedia: no ROM path resolved (no [exe info] rompath, no RocketLauncher entry)"]}})j",
      fmt::arg("root", root), fmt::arg("mame", mame), fmt::arg("sega", sega), fmt::arg("rl", rl),
      fmt::arg("mame_key", key_of(f.mame_roms)), fmt::arg("sega_key", key_of(f.sega_roms)), fmt::arg("rl_key", key_of(f.rl_roms)),
      fmt::arg("mame_full", 203 + z), fmt::arg("mame_min", 143 + z));
  EXPECT_EQ(*json, want);
}

TEST_F(ScanSource, CacheIndexesAgreeWithTheResult) {
  MainFixture f;
  auto cache = scan_source(f.b.root(), sink_);
  ASSERT_TRUE(cache);
  std::uint64_t z = f.theme_size;
  EXPECT_EQ(cache->wheel_names, (std::vector<std::string>{"MAME", "Sega Genesis", "Shared", "RL", "NoMedia"}));

  const WheelIndex& mame = cache->wheel_index.at("MAME");
  // Video 107 is pacman.mp4 100 plus Other/x.mp4 7, Images 75 is 30+10+20+15; the minimal map
  // keeps only 100 of Video and drops Fonts to 0.
  EXPECT_EQ(mame.media_full, (ByteMap{{"Fonts", 4}, {"Images", 75}, {"Themes", z + 9}, {"Video", 107}}));
  EXPECT_EQ(mame.media_min, (ByteMap{{"Fonts", 0}, {"Images", 40}, {"Themes", z}, {"Video", 100}}));
  // Any artwork number gives stems; Themes/old is below the one level that stems read.
  EXPECT_EQ(mame.media_by_stem, (ByteMap{{"a", 15}, {"default", z}, {"galaga", 20}, {"pacman", 140}}));

  const WheelIndex& shared = cache->wheel_index.at("Shared");
  EXPECT_TRUE(shared.media_full.empty());
  EXPECT_TRUE(shared.media_min.empty());
  // Shared's keys repeat the MAME key and so point into the same rom_roots entry.
  EXPECT_EQ(shared.rom_folder_keys, (std::vector<std::string>{key_of(f.mame_roms), key_of(f.mame_roms)}));
  EXPECT_TRUE(cache->wheel_index.at("NoMedia").media_by_stem.empty());

  // Three roots, not four, because Shared reuses MAME's.
  ASSERT_EQ(cache->rom_roots.size(), 3u);
  const RomRootIndex& roms = cache->rom_roots.at(key_of(f.mame_roms));
  // Top-level entries only: dk's two files fold into one dir of 10, and total_bytes is 50+60+10 =
  // 120.
  EXPECT_EQ(roms.files, (FlatByteMap{{"galaga.zip", 60}, {"pacman.zip", 50}}));
  EXPECT_EQ(roms.dirs, (FlatByteMap{{"dk", 10}}));
  EXPECT_EQ(roms.total_bytes, 120u);
}

TEST_F(ScanSource, ProgressEventsAndLogLines) {
  MainFixture f;
  // The trailing "." makes the source differ from its canonical form, so the first log line and
  // the canonical line can be told apart.
  fs::path source = f.b.root() / ".";  // the log shows the source as received
  auto cache = scan_source(source, sink_);
  ASSERT_TRUE(cache);

  // One started event, one per wheel with a zero-based index, then done: 2 + 5 events.
  std::vector<std::pair<std::string, std::string>> want_events = {
      {"scan://progress", R"({"kind":"started","total_wheels":5})"},
      {"scan://progress", R"({"kind":"wheel","index":0,"total":5,"name":"MAME"})"},
      {"scan://progress", R"({"kind":"wheel","index":1,"total":5,"name":"Sega Genesis"})"},
      {"scan://progress", R"({"kind":"wheel","index":2,"total":5,"name":"Shared"})"},
      {"scan://progress", R"({"kind":"wheel","index":3,"total":5,"name":"RL"})"},
      {"scan://progress", R"({"kind":"wheel","index":4,"total":5,"name":"NoMedia"})"},
      {"scan://progress", R"({"kind":"done"})"},
  };
  EXPECT_EQ(sink_.events, want_events);

  std::string root = fs::canonical(f.b.root()).string();
  std::string mame = fs::canonical(f.mame_roms).string(), sega = fs::canonical(f.sega_roms).string();
  std::string rl = fs::canonical(f.rl_roms).string();
  // The same MAME total as in the reply, 203 plus the theme zip, over 11 files that include the
  // zip but no links.
  std::uint64_t full = 203 + f.theme_size;
  // Wheels without a media folder log no walk lines, and a ROM root seen before is logged as
  // shared instead of walked again.
  std::vector<std::string> want = {
      "scan begin: " + source.string(),
      "log file: " + (tmp_.path() / "Quorvel-scan.log").string(),
      "canonical: " + root,
      "parsing Main Menu.xml: " + root + "/Databases/Main Menu/Main Menu.xml",
      "parsed 5 wheels from Main Menu.xml",
      "walking Media/Frontend",
      "Media/Frontend = 11 bytes",
      "walking Media/Main Menu",
      "Media/Main Menu = 22 bytes",
      R"(settings dirs present: ["Settings", "Settings_Windows"])",
      "wheel 1/5: MAME \u2014 start",
      "  walking Media\\MAME",
      fmt::format("  Media\\MAME = {} bytes / 11 files", full),
      "  resolved 1 ROM path(s) for MAME: [\"" + mame + "\"]",
      "  walking ROM root: " + mame,
      "  ROM root " + mame + " = 120 bytes / 4 files",
      fmt::format("wheel 1/5: MAME \u2014 done (media {}B, rom 120B)", full),
      "wheel 2/5: Sega Genesis \u2014 start",
      "  resolved 1 ROM path(s) for Sega Genesis: [\"" + sega + "\"]",
      "  walking ROM root: " + sega,
      "  ROM root " + sega + " = 70 bytes / 1 files",
      "wheel 2/5: Sega Genesis \u2014 done (media 0B, rom 70B)",
      "wheel 3/5: Shared \u2014 start",
      "  walking Media\\Shared",
      "  Media\\Shared = 10 bytes / 2 files",
      "  resolved 2 ROM path(s) for Shared: [\"" + mame + "\", \"" + mame + "\"]",
      "  ROM root already scanned (shared): " + mame,
      "  ROM root already scanned (shared): " + mame,
      "wheel 3/5: Shared \u2014 done (media 10B, rom 240B)",
      "wheel 4/5: RL \u2014 start",
      "  resolved 1 ROM path(s) for RL: [\"" + rl + "\"]",
      "  walking ROM root: " + rl,
      "  ROM root " + rl + " = 9 bytes / 1 files",
      "wheel 4/5: RL \u2014 done (media 0B, rom 9B)",
      "wheel 5/5: NoMedia \u2014 start",
      "wheel 5/5: NoMedia \u2014 done (media 0B, rom 0B)",
      "all wheels processed; 1 warnings",
      "scan done \u2014 returning to command",
  };
  EXPECT_EQ(test::log_messages(test::read_file(scan_log_path())), want);

  // A second scan empties the log first.
  ASSERT_TRUE(scan_source(f.b.root(), sink_));
  // An equal line count with the plain root as first line shows the second scan replaced the log
  // instead of appending to it.
  auto again = test::log_messages(test::read_file(scan_log_path()));
  EXPECT_EQ(again.size(), want.size());
  EXPECT_EQ(again.front(), "scan begin: " + f.b.root().string());
}

TEST_F(ScanSource, EmptyMainMenu) {
  InstallationBuilder b;
  b.main_menu({});
  auto cache = scan_source(b.root(), sink_);
  ASSERT_TRUE(cache);
  EXPECT_TRUE(cache->result.wheels.empty());
  EXPECT_TRUE(cache->wheel_names.empty() && cache->wheel_index.empty() && cache->rom_roots.empty());
  // Only started and done, with no wheel events between them.
  EXPECT_EQ(sink_.events.size(), 2u);
  EXPECT_EQ(sink_.events.front().second, R"({"kind":"started","total_wheels":0})");
  auto lines = test::log_messages(test::read_file(scan_log_path()));
  // Just the fixed lines: the header, the Main Menu parse, both Media walks, the settings dirs,
  // the summary and the end.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[9], "settings dirs present: []");
  EXPECT_EQ(lines[10], "all wheels processed; 0 warnings");
}

// A name that several entries match ignoring letter case, none exactly, finds nothing: the log
// names the entries, so the person can see which to rename.
TEST_F(ScanSource, NamesMatchingSeveralEntriesFindNothingAndAreLogged) {
  InstallationBuilder b;
  b.main_menu({"Twin"});
  // Ini files and media folders exist only as TWIN and twin while the wheel is Twin, so no exact
  // match exists.
  const fs::path roms = b.rom_folder(b.base() / "Roms/Twin", {{"t.zip", 5}});
  b.settings_ini("Settings", "TWIN", roms.string());
  b.settings_ini("Settings", "twin", roms.string());
  b.media_file("TWIN", "Video/t.mp4", 10);
  b.media_file("twin", "Video/t.mp4", 10);
  auto cache = scan_source(b.root(), sink_);
  ASSERT_TRUE(cache);
  const WheelScan& w = cache->result.wheels.at(0);
  EXPECT_FALSE(w.has_media_folder);
  EXPECT_TRUE(w.rom_paths.empty());
  EXPECT_EQ(cache->result.rom_resolver_warnings.size(), 1u);
  const std::string root = fs::canonical(b.root()).string();
  const auto lines = test::log_messages(test::read_file(scan_log_path()));
  // Keeps only the wheel's notes, the lines between its start and done lines.
  const std::vector<std::string> notes(std::find(lines.begin(), lines.end(), "wheel 1/1: Twin \u2014 start") + 1,
                                       std::find(lines.begin(), lines.end(), "wheel 1/1: Twin \u2014 done (media 0B, rom 0B)"));
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "  several names match " + root + "/Settings/Twin.ini ignoring letter case, none is taken: "
                       "[\"TWIN.ini\", \"twin.ini\"]",
                       "  several names match " + root + "/Media/Twin ignoring letter case, none is taken: "
                       "[\"TWIN\", \"twin\"]",
                   }));
}

TEST_F(ScanSource, MainMenuFailuresAreParseErrorsWithoutEvents) {
  // No Main Menu.xml is written, so the read fails before any wheel is known.
  InstallationBuilder missing;
  auto a = scan_source(missing.root(), sink_);
  ASSERT_FALSE(a);
  const auto& unread = std::get<ScanError::MainMenuUnread>(a.error().value);
  // The error names the canonical path of the file the scan tried to open.
  EXPECT_EQ(unread.file, fs::canonical(missing.root()) / "Databases/Main Menu/Main Menu.xml");
  EXPECT_EQ(velarro::main_menu_error_message(unread.error), "io: No such file or directory (os error 2)");
  auto lines = test::log_messages(test::read_file(scan_log_path()));
  // The log ends right after announcing the parse.
  EXPECT_EQ(lines.back().rfind("parsing Main Menu.xml: ", 0), 0u);

  InstallationBuilder malformed;
  // The game element is never closed, which the XML parser rejects.
  malformed.main_menu_raw("<menu><game name=\"A\"></menu>");
  auto b = scan_source(malformed.root(), sink_);
  ASSERT_FALSE(b);
  const auto& malformed_menu = std::get<ScanError::MainMenuUnread>(b.error().value).error;
  ASSERT_TRUE(std::holds_alternative<velarro::ParseError>(malformed_menu.value));
  const std::string message = velarro::main_menu_error_message(malformed_menu);
  EXPECT_EQ(message.rfind("xml: at pos ", 0), 0u) << message;
  // sink_ served both failing scans, so neither emitted any event.
  EXPECT_TRUE(sink_.events.empty());
}

TEST_F(ScanSource, UnreadableMainMenuFailsWithTheSystemText) {
  InstallationBuilder b;
  b.main_menu({"A"});
  // Permission bits do not hold back root, so the scan runs as another user; the tree is opened
  // for that user, then the file alone is made unreadable.
  test::open_tree_to_others(b.base());
  fs::permissions(b.main_menu_path(), fs::perms::none);
  auto text = test::run_unprivileged([&] {
    test::RecordingSink sink;
    auto r = scan_source(b.root(), sink);
    if (r) return std::string("scan succeeded");
    const auto& unread = std::get<ScanError::MainMenuUnread>(r.error().value);
    // The outcome comes back as text, so a scan that wrongly succeeds shows as its own message.
    return velarro::main_menu_error_message(unread.error) + fmt::format(" events={}", sink.events.size());
  });
  // Guards the dereference in the check below.
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "io: Permission denied (os error 13) events=0");
}

}  // namespace
}  // namespace quorvel

// The JSON texts of a scan: the ScanResult reply and the progress payloads.
#include <gtest/gtest.h>

#include "scan/scan_progress.h"
#include "scan/scan_result_json.h"

namespace quorvel {
namespace {

// Every wheel field is written even at its default, "in_main_menu" comes out true though it is
// never set here, a repeated ROM path stays repeated, and the top-level members after "wheels"
// keep their field order.
TEST(ScanResultJson, MembersInFieldOrderNothingLeftOut) {
  ScanResult r;
  r.vl_root = "/src/Velarro \"A\"";
  r.frontend_size = 10;
  r.main_menu_size = 20;
  r.settings_dirs = {"Settings", "Settings_Linux"};
  // The "j" delimiter lets the text hold a closing parenthesis followed by a quote, which would
  // end a raw string that has no delimiter.
  r.rom_resolver_warnings = {R"j(B: no ROM path resolved (no [exe info] rompath, no RocketLauncher entry))j"};
  WheelScan a;
  a.name = "MAME";
  a.has_media_folder = true;
  a.media_size_full = 300;
  a.media_size_min = 100;
  a.rom_paths = {"/roms/mame", "/roms/mame"};
  a.rom_folder_keys = {"/roms/mame", "/roms/mame"};
  a.rom_size_full = 84;
  a.rom_ext = "zip|7z";
  a.rom_source = RomSource::LearnedPattern;
  a.artwork_refs = {1, 3};
  WheelScan b;
  b.name = "B";
  // Wheel b shows the defaults: zero sizes, empty arrays, an empty extension text and "None" as
  // its source.
  b.artwork_refs = {};
  r.wheels = {a, b};

  auto json = scan_result_to_json(r);
  ASSERT_TRUE(json) << json.error();
  EXPECT_EQ(*json,
            R"j({"vl_root":"/src/Velarro \"A\"","wheels":[)j"
            R"j({"name":"MAME","in_main_menu":true,"has_media_folder":true,"media_size_full":300,"media_size_min":100,)j"
            R"j("rom_paths":["/roms/mame","/roms/mame"],"rom_folder_keys":["/roms/mame","/roms/mame"],"rom_size_full":84,)j"
            R"j("rom_ext":"zip|7z","rom_source":"LearnedPattern","artwork_refs":[1,3]},)j"
            R"j({"name":"B","in_main_menu":true,"has_media_folder":false,"media_size_full":0,"media_size_min":0,)j"
            R"j("rom_paths":[],"rom_folder_keys":[],"rom_size_full":0,"rom_ext":"","rom_source":"None","artwork_refs":[]}],)j"
            R"j("frontend_size":10,"main_menu_size":20,"settings_dirs":["Settings","Settings_Linux"],)j"
            R"j("rom_resolver_warnings":["B: no ROM path resolved (no [exe info] rompath, no RocketLauncher entry)"]})j");
}

// Each RomSource value is written as the text of its own enumerator, never as a number.
TEST(ScanResultJson, EveryRomSourceHasItsName) {
  for (auto [source, name] : {std::pair{RomSource::SystemIni, "SystemIni"}, {RomSource::RocketLauncher, "RocketLauncher"},
                              {RomSource::LearnedPattern, "LearnedPattern"}, {RomSource::None, "None"}}) {
    ScanResult r;
    WheelScan w;
    w.name = "w";
    w.rom_source = source;
    r.wheels.push_back(w);
    auto json = scan_result_to_json(r);
    ASSERT_TRUE(json);
    EXPECT_NE(json->find(std::string("\"rom_source\":\"") + name + "\""), std::string::npos) << name;
  }
}

// A byte that is not UTF-8 fails the whole reply instead of being replaced, whether it is in the
// root or in a wheel's ROM path. A lone lead byte at the end of a path fails in the same way as a
// stray byte.
TEST(ScanResultJson, PathThatIsNotUtf8FailsWithTheWritersText) {
  ScanResult root_bad;
  root_bad.vl_root = "/src/\xff";
  auto a = scan_result_to_json(root_bad);
  ASSERT_FALSE(a);
  EXPECT_NE(a.error().find("UTF-8"), std::string::npos) << a.error();

  ScanResult rom_bad;
  WheelScan w;
  w.rom_paths = {"/roms/\xc3"};
  rom_bad.wheels.push_back(w);
  EXPECT_FALSE(scan_result_to_json(rom_bad));
}

// "kind" always comes first, and the fields follow in declaration order; a Done has no fields at
// all.
TEST(ScanProgressJson, KindFirstThenFieldsInOrder) {
  EXPECT_EQ(scan_progress_to_json({ScanProgress::Started{3}}), R"({"kind":"started","total_wheels":3})");
  EXPECT_EQ(scan_progress_to_json({ScanProgress::Wheel{1, 3, "Sega \"G\""}}),
            R"({"kind":"wheel","index":1,"total":3,"name":"Sega \"G\""})");
  EXPECT_EQ(scan_progress_to_json({ScanProgress::Done{}}), R"({"kind":"done"})");
}

// Counts each call and then throws on every one of them, so the test can tell that a second send
// still reached the sink.
struct ThrowingSink : EventSink {
  mutable int calls = 0;
  void emit(std::string_view, std::string) const override {
    ++calls;
    throw std::runtime_error("listener gone");
  }
};

// emit_scan_progress must catch what the sink throws: if it did not, the first call would end the
// test, and the count shows both sends were tried.
TEST(ScanProgressJson, FailingSinkDoesNotStopTheSender) {
  ThrowingSink sink;
  emit_scan_progress(sink, {ScanProgress::Done{}});
  emit_scan_progress(sink, {ScanProgress::Done{}});
  EXPECT_EQ(sink.calls, 2);
}

}  // namespace
}  // namespace quorvel

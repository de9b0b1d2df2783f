// The compact and pretty texts of a Selection, byte for byte, and the escaping of texts.
#include <gtest/gtest.h>

#include "commands/selection_json.h"

namespace quorvel {
namespace {

// A minimal selection with one checked wheel. The writer tests compare it against exact texts.
Selection one_wheel() {
  Selection s;
  s.schema = 2;
  // The backslash is written doubled in both JSON forms.
  s.source = "D:\\Velarro";
  s.destination = "E:/Build";
  s.wheels["A"] = WheelSel{true, {}, {}};
  return s;
}

TEST(SelectionWriter, PrettyFormIsExact) {
  // The pretty form uses two-space indents and ": " after keys. Empty maps are written as {}, and
  // there is no trailing newline.
  const std::string expected = "{\n"
                               "  \"schema\": 2,\n"
                               "  \"source\": \"D:\\\\Velarro\",\n"
                               "  \"destination\": \"E:/Build\",\n"
                               "  \"options\": {\n"
                               "    \"copy_empty_folders\": false,\n"
                               "    \"min_wheel_media\": false,\n"
                               "    \"min_main_menu_media\": false,\n"
                               "    \"add_wheels\": false,\n"
                               "    \"only_media_with_roms\": false\n"
                               "  },\n"
                               "  \"global\": {\n"
                               "    \"settings_ini\": false,\n"
                               "    \"settings_android_dir\": false,\n"
                               "    \"settings_windows_dir\": false,\n"
                               "    \"settings_linux_dir\": false,\n"
                               "    \"frontend_media\": false,\n"
                               "    \"main_menu_media\": false\n"
                               "  },\n"
                               "  \"wheels\": {\n"
                               "    \"A\": {\n"
                               "      \"checked\": true,\n"
                               "      \"media_overrides\": {},\n"
                               "      \"rom_overrides\": {}\n"
                               "    }\n"
                               "  },\n"
                               "  \"rom_folder_sel\": {}\n"
                               "}";
  EXPECT_EQ(selection_to_pretty_json(one_wheel()), expected);
}

TEST(SelectionWriter, CompactFormHoldsEveryFieldInOrder) {
  Selection s = one_wheel();
  // With no wheels, the compact form still writes "wheels":{}.
  s.wheels.clear();
  EXPECT_EQ(selection_to_compact_json(s),
            R"({"schema":2,"source":"D:\\Velarro","destination":"E:/Build",)"
            R"("options":{"copy_empty_folders":false,"min_wheel_media":false,"min_main_menu_media":false,)"
            R"("add_wheels":false,"only_media_with_roms":false},)"
            R"("global":{"settings_ini":false,"settings_android_dir":false,"settings_windows_dir":false,)"
            R"("settings_linux_dir":false,"frontend_media":false,"main_menu_media":false},)"
            R"("wheels":{},"rom_folder_sel":{}})");
}

TEST(SelectionWriter, MapsInByteOrderAndNestedRecordsComplete) {
  Selection s = one_wheel();
  s.wheels.clear();
  // Maps are written in byte order, so "Images" precedes "Video" and "B" precedes "b". A default
  // WheelSel is still written with all three members.
  s.wheels["b"] = WheelSel{false, {{"Video", true}, {"Images", false}}, {}};
  s.wheels["B"] = WheelSel{true, {}, {{"x.zip", false}}};
  s.wheels["\xC3\xA9"] = WheelSel{};  // é sorts after every ASCII name
  s.rom_folder_sel["/r"] = RomFolderSel{false, {{"b", true}, {"a", false}}};
  auto text = selection_to_compact_json(s);
  EXPECT_NE(text.find(R"("wheels":{"B":{"checked":true,"media_overrides":{},"rom_overrides":{"x.zip":false}},)"
                      R"("b":{"checked":false,"media_overrides":{"Images":false,"Video":true},"rom_overrides":{}},)"
                      "\"\xC3\xA9\":{"),
            std::string::npos)
      << text;
  // Folder overrides are also sorted, so "a" precedes "b".
  EXPECT_NE(text.find(R"("rom_folder_sel":{"/r":{"default_on":false,"overrides":{"a":false,"b":true}}}})"),
            std::string::npos)
      << text;
}

TEST(SelectionWriter, EscapesOnlyQuotesBackslashesAndControls) {
  Selection s;
  s.source = std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f") + "\xE2\x82\xAC";
  auto text = selection_to_compact_json(s);
  EXPECT_NE(text.find(R"("source":"q\"b\\s/\b\f\n\r\t\u0001\u001f)" "\x7f\xE2\x82\xAC\""), std::string::npos) << text;
}

TEST(SelectionWriter, TextThatIsNotUtf8IsReplacedNotFatal) {
  Selection s;
  // A lone 0xE9 byte is not valid UTF-8. In both values and map keys it becomes U+FFFD, and the
  // output still parses.
  s.source = "caf\xE9";
  s.wheels["W\xFF"] = WheelSel{true, {{"a\x80", true}}, {}};
  for (const auto& text : {selection_to_compact_json(s), selection_to_pretty_json(s)}) {
    auto back = read_selection(nlohmann::json::parse(text));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->source, "caf\uFFFD");
    ASSERT_EQ(back->wheels.count("W\uFFFD"), 1u) << text;
    EXPECT_EQ(back->wheels.at("W\uFFFD").media_overrides, (SwitchMap{{"a\uFFFD", true}}));
  }
}

TEST(SelectionWriter, RoundTripsThroughTheReader) {
  Selection s = one_wheel();
  // The largest 32-bit value checks that schema survives a round trip unchanged.
  s.schema = 4294967295u;
  s.options = {true, false, true, true, false};
  s.global = {false, true, false, true, false, true};
  s.wheels["A"].media_overrides = {{"Video", false}};
  s.rom_folder_sel["k"] = RomFolderSel{false, {{"e.zip", true}}};
  // Both the compact and the pretty text must read back to an equal Selection.
  for (const auto& text : {selection_to_compact_json(s), selection_to_pretty_json(s)}) {
    auto back = read_selection(nlohmann::json::parse(text));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, s);
  }
}

}  // namespace
}  // namespace quorvel

// The direct reader of profile texts: strict JSON, text order of members, repeated fields,
// and the line and column of every error.
#include <gtest/gtest.h>

#include "commands/profile_json_reader.h"
#include "commands/selection_json.h"
#include "platform/text.h"

namespace quorvel {
namespace {

// These are the three option flags in the writer's order. head is a Selection object complete up
// to options but left open, so each case can append members and its own closing brace.
const std::string options3 = R"({"copy_empty_folders":true,"min_wheel_media":false,"min_main_menu_media":false})";
const std::string head = R"({"schema":2,"source":"s","destination":"d","options":)" + options3;

// This is the selection that head + "}" stands for. Fields it does not name keep their defaults,
// so the expected values below spell out only what differs.
Selection base() {
  return Selection{.schema = 2, .source = "s", .destination = "d", .options = {.copy_empty_folders = true}};
}

// Round trip: anything selection_to_pretty_json writes must read back equal. That includes schema
// 1, mixed global flags, a wheel name with quotes and backslashes to escape, and a ROM folder map.
TEST(ProfileJsonReader, ReadsWhatTheWriterWrites) {
  Selection s = base();
  s.schema = 1;
  s.global = SelGlobal{true, false, true, false, true, false};
  s.wheels["MAME"] = WheelSel{true, {{"Video", false}}, {{"a.zip", true}}};
  s.wheels["b \"q\""] = WheelSel{};
  s.rom_folder_sel["/roms"] = RomFolderSel{false, {{"x", true}}};
  auto back = parse_profile_json(selection_to_pretty_json(s));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);
}

TEST(ProfileJsonReader, ShapesDefaultsAndAcceptedForms) {
  Selection all_true = base();
  // A global object that is present but empty reads every flag as true, while an absent global
  // ("no global, no maps") keeps the default. An empty object and a missing member therefore
  // differ.
  all_true.global = SelGlobal::all(true);
  Selection later_wheel = base();
  // With a repeated map key the later value wins, so "A" ends up unchecked although it was first
  // given as checked.
  later_wheel.wheels["A"] = WheelSel{false, {}, {}};
  Selection three_wheels = base();
  // The keys arrive as C, A, B, A. The result is keyed by name, the second "A" replaces the first,
  // and C keeps its media override.
  three_wheels.wheels = {{"A", WheelSel{false, {}, {}}}, {"B", WheelSel{true, {}, {}}}, {"C", WheelSel{true, {{"x", true}}, {}}}};
  struct Case {
    const char* what;
    std::string text;
    Selection expected;
  } cases[] = {
      {"no global, no maps", head + "}", base()},
      {"global empty object", head + R"(,"global":{}})", all_true},
      {"array of four", R"([2,"s","d",[true,false,false]])", base()},
      {"members in any order", R"({"options":)" + options3 + R"(,"destination":"d","source":"s","schema":2})", base()},
      {"unknown members skipped", head + R"(,"note":{"deep":[[{"x":null}],1.5,"t"]},"Schema":"no"})", base()},
      {"blank lines after the value", head + "}\n\n \t\r\n", base()},
      {"blanks between tokens", " \r\n\t" + head + " }", base()},
      {"repeated map key: the later one", head + R"(,"wheels":{"A":{"checked":true},"A":{"checked":false}}})",
       later_wheel},
      {"map keys in no order, one repeated",
       head + R"(,"wheels":{"C":{"checked":true,"media_overrides":{"x":true}},"A":{"checked":true},"B":{"checked":true},"A":{"checked":false}}})",
       three_wheels},
  };
  // ASSERT_TRUE returns from the test, so after the first case that fails to parse, the remaining
  // cases are not tried.
  for (const auto& c : cases) {
    auto got = parse_profile_json(c.text);
    ASSERT_TRUE(got) << c.what << ": " << got.error();
    EXPECT_EQ(*got, c.expected) << c.what;
  }
}

std::string column_at_end(const std::string& text) { return " at line 1 column " + std::to_string(text.size()); }

// The whole message is compared. Columns are 1-based and name the last character read. In
// {"schema":2,"source":null} the n of null is column 22 and its last l is column 25, which is
// where the type error is placed. Likewise a repeated key is placed at its closing quote.
TEST(ProfileJsonReader, ReaderErrorsCarryTheirPlace) {
  // A missing field can only be known once the object closes, so it is reported at the closing
  // brace, the text's last character.
  const std::string missing_options = R"({"schema":2,"source":"s","destination":"d"})";
  // The sequence form needs seven elements. Three ends early and is reported at its closing
  // bracket, while an eighth element is reported as trailing characters at that element.
  const std::string three = R"([2,"s","d"])";
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  } cases[] = {
      {"repeated field", "{\n  \"schema\": 2,\n  \"schema\": 3\n}", "duplicate field `schema` at line 3 column 10"},
      {"repeated nested field", head + R"(,"wheels":{"A":{"checked":true,"checked":true}}})",
       "duplicate field `checked`" + column_at_end(head + R"(,"wheels":{"A":{"checked":true,"checked")")},
      {"source null", R"({"schema":2,"source":null})", "invalid type: null, expected a string at line 1 column 25"},
      {"negative schema", R"({"schema":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 12"},
      {"schema too large", R"({"schema":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 20"},
      {"schema with a fraction", R"({"schema":2.5})", "invalid type: floating point `2.5`, expected u32 at line 1 column 13"},
      {"schema with an exponent", R"({"schema":2e0})",
       "invalid type: floating point `2.0`, expected u32 at line 1 column 13"},
      {"schema as a string", R"({"schema":"2"})", "invalid type: string \"2\", expected u32 at line 1 column 13"},
      {"a number at the very end", "7", "invalid type: integer `7`, expected struct Selection at line 1 column 1"},
      {"a string as the value", R"( "x")", "invalid type: string \"x\", expected struct Selection at line 1 column 4"},
      {"missing field", missing_options, "missing field `options`" + column_at_end(missing_options)},
      {"the earlier member in the text", R"({"source":1,"schema":"x"})",
       "invalid type: integer `1`, expected a string at line 1 column 11"},
      {"array too short", three, "invalid length 3, expected struct Selection with 7 elements" + column_at_end(three)},
      {"array too long", R"([2,"s","d",[true,true,true],{},{},{},5])", "trailing characters at line 1 column 38"},
      {"map as an array", head + R"(,"wheels":[]})", "invalid type: sequence, expected a map" +
                                                        column_at_end(head + R"(,"wheels":[)")},
      {"flag as a number", "[2,\"s\",\"d\",\n[true,\n 0]]", "invalid type: integer `0`, expected a boolean at line 3 column 2"},
  };
  // Errors follow text order. In the "earlier member" case, source at column 11 is reported
  // although schema is wrong too.
  for (const auto& c : cases) {
    auto got = parse_profile_json(c.text);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error(), c.error) << c.what;
  }
}

// Here only the place and a key phrase are checked. An empty says matches any message. Running out
// of input is placed one past the last character, as in head.size() + 1, unlike the missing-field
// case, which sits on the last character.
TEST(ProfileJsonReader, MalformedTextIsRefusedWithLineAndColumn) {
  struct Case {
    const char* what;
    std::string text;
    std::string place;
    std::string says;
  } cases[] = {
      {"empty", "", "line 1 column 1", "end of input"},
      {"only blanks", "\n\n  ", "line 3 column 3", "end of input"},
      {"ends inside the value", head, "line 1 column " + std::to_string(head.size() + 1), "end of input"},
      {"comma before the brace", R"({"schema":2,})", "line 1 column 13", "unexpected '}'"},
      {"comma before the bracket", R"([2,])", "line 1 column 4", "unexpected ']'"},
      {"a comment", "{/* c */}", "line 1 column 2", ""},
      {"a line comment", "//c\n{}", "line 1 column 1", ""},
      {"a second value", head + "}\n{}", "line 2 column 1", "expected end of input"},
      {"a word after the value", head + "} x", "line 1 column " + std::to_string(head.size() + 3), ""},
      {"tab inside a string", "{\"source\":\"a\tb\"}", "line 1 column 13", "control character"},
      {"invalid UTF-8", "{\"source\":\"a\xff\"}", "line 1 column 13", "UTF-8"},
      {"a Latin-1 letter", "{\n  \"source\": \"caf\xE9\"\n}", "line 2 column 18", "UTF-8"},
      {"a bad byte in a key", "{\"sour\xE7" "e\":\"s\"}", "line 1 column 8", "UTF-8"},
      {"a bad byte in a skipped member", head + ",\"note\":\"\xFC\"}", "line 1 column", "UTF-8"},
      {"a no-break space between tokens", "{\"schema\":\xC2\xA0" "2}", "line 1 column 11", "invalid literal"},
      {"unpaired surrogate", R"({"source":"\ud800"})", "line 1 column", "surrogate"},
      {"single quotes", "{'schema':2}", "line 1 column 2", ""},
      {"leading zero", R"({"schema":02})", "line 1 column", ""},
      {"byte-order mark", "\xEF\xBB\xBF" + head + "}", "line 1 column 1", "byte-order mark"},
      {"a form feed as blank", "\f" + head + "}", "line 1 column 1", ""},
      {"bad literal in a skipped member", head + R"(,"note":[nul]})", "line 1 column", "invalid literal"},
  };
  // Every message must also lack the "json.exception" prefix and be valid UTF-8, even when the
  // text held bytes that are not.
  for (const auto& c : cases) {
    auto got = parse_profile_json(c.text);
    ASSERT_FALSE(got) << c.what;
    EXPECT_NE(got.error().find(" at " + c.place), std::string::npos) << c.what << ": " << got.error();
    EXPECT_NE(got.error().find(c.says), std::string::npos) << c.what << ": " << got.error();
    EXPECT_EQ(got.error().find("json.exception"), std::string::npos) << got.error();
    // The text goes into an error reply, which must stay writable.
    EXPECT_TRUE(is_valid_utf8(got.error())) << c.what;
  }
}

}  // namespace
}  // namespace quorvel

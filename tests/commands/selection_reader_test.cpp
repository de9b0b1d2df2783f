// Reading Selection and ComputeBytesArgs from parsed argument values: both shapes, defaults,
// unknown members, and every kind of error.
#include <gtest/gtest.h>

#include "commands/selection_json.h"

namespace quorvel {
namespace {

using nlohmann::json;

// The options give three of SelOptions' five flags. The last two, add_wheels among them, take
// their defaults of false.
const char* const options3 = R"({"copy_empty_folders":true,"min_wheel_media":false,"min_main_menu_media":true})";

// extra_members is appended right after options, so any non-empty text must start with a comma.
json selection_with(const std::string& extra_members) {
  return json::parse(R"({"schema":2,"source":"S:\\V","destination":"/d","options":)" + std::string(options3) +
                     extra_members + "}");
}

// The Selection that selection_with("") must read into: the three given flags, an all-false
// global, and empty maps.
Selection base() {
  Selection s;
  s.schema = 2;
  s.source = "S:\\V";
  s.destination = "/d";
  s.options.copy_empty_folders = true;
  s.options.min_main_menu_media = true;
  return s;
}

TEST(SelectionReader, ReadsBothShapesWithDefaults) {
  Selection minimal = base();  // global all false, maps empty
  Selection globals_true = base();
  // A global given as an empty object or array turns every flag on. This differs from leaving
  // global out, which leaves every flag off.
  globals_true.global = SelGlobal::all(true);
  Selection only_ini_off = globals_true;
  // The first positional element of global is settings_ini; the remaining flags keep their default
  // of true.
  only_ini_off.global.settings_ini = false;
  Selection full = base();
  full.options.add_wheels = true;
  // The object form sets three flags false and leaves the rest at true, which gives this pattern.
  full.global = SelGlobal{true, false, true, false, true, false};
  // The keys are kept exactly: MAME and mame, Video and video are separate entries.
  full.wheels["MAME"] = WheelSel{true, {{"Video", false}, {"video", true}}, {{"pac.zip", true}}};
  full.wheels["mame"] = WheelSel{false, {}, {}};
  full.rom_folder_sel["/roms/mame"] = RomFolderSel{false, {{"Alpha.zip", true}}};
  // Both {} and [] read into a default RomFolderSel.
  full.rom_folder_sel["/roms/nes"] = RomFolderSel{};
  Selection from_array = base();
  // A wheel written as [true] gets only checked set, with empty override maps.
  from_array.wheels["A"] = WheelSel{true, {}, {}};

  struct Case {
    const char* what;
    json value;
    Selection expected;
  } cases[] = {
      {"four required members", selection_with(""), minimal},
      {"four elements", json::parse(std::string(R"([2,"S:\\V","/d",)") + options3 + "]"), minimal},
      {"options as an array of three", json::parse(R"([2,"S:\\V","/d",[true,false,true]])"), minimal},
      {"global empty object", selection_with(R"(,"global":{})"), globals_true},
      {"global empty array", selection_with(R"(,"global":[])"), globals_true},
      {"global [false]", selection_with(R"(,"global":[false])"), only_ini_off},
      {"unknown members of any kind", selection_with(R"(,"Schema":"x","zzz":{"a":[1,{"b":null}]},"extra":null)"),
       minimal},
      {"schema at the upper bound", json::parse(std::string(R"({"schema":4294967295,"source":"S:\\V",)") +
                                                R"("destination":"/d","options":)" + options3 + "}"),
       [] {
         Selection s = base();
         // This is the largest u32. One more is rejected in ErrorsNameWhatIsWrong.
         s.schema = 4294967295u;
         return s;
       }()},
      {"every field",
       selection_with(R"(,"global":{"settings_android_dir":false,"settings_linux_dir":false,"main_menu_media":false},
          "wheels":{"MAME":{"checked":true,"media_overrides":{"Video":false,"video":true},"rom_overrides":{"pac.zip":true}},
                    "mame":[false]},
          "rom_folder_sel":{"/roms/mame":{"default_on":false,"overrides":{"Alpha.zip":true}},"/roms/nes":[]})"),
       [&] {
         Selection s = full;
         // The object form gives only options3's three flags, so add_wheels stays false. The array
         // form sets it through the fourth of five flags.
         s.options.add_wheels = false;
         return s;
       }()},
      {"nested records as arrays",
       json::parse(std::string(R"([2,"S:\\V","/d",[true,false,true,true,false],[true,false,true,false,true,false],)") +
                   R"({"MAME":[true,{"Video":false,"video":true},{"pac.zip":true}],"mame":{"checked":false}},)" +
                   R"({"/roms/mame":[false,{"Alpha.zip":true}],"/roms/nes":{}}])"),
       full},
      {"wheel as [true]", selection_with(R"(,"wheels":{"A":[true]})"), from_array},
  };
  for (const auto& c : cases) {
    auto got = read_selection(c.value);
    // ASSERT stops at the first failing case and prints its name with the reader's message.
    ASSERT_TRUE(got) << c.what << ": " << got.error();
    EXPECT_EQ(*got, c.expected) << c.what;
  }
}

TEST(SelectionReader, ComputeBytesArgsInBothShapes) {
  json sel = selection_with("");
  // The args are accepted both as an object with a "selection" member and as a one-element array.
  for (const json& args : {json{{"selection", sel}}, json::array({sel})}) {
    auto got = read_compute_bytes_args(args);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->selection, base());
  }
}

TEST(SelectionReader, ErrorsNameWhatIsWrong) {
  struct Case {
    const char* what;
    json value;
    std::string error;
  } cases[] = {
      {"args empty array", json::array(), "invalid length 0, expected struct ComputeBytesArgs with 1 element"},
      {"args one too many", json::array({selection_with(""), 3}), "invalid length 2, expected fewer elements in array"},
      {"args as a string", json("x"), "invalid type: string \"x\", expected struct ComputeBytesArgs"},
      {"args without selection", json::object(), "missing field `selection`"},
      {"args with a bad selection", json{{"selection", json::array({2, "a", "b"})}},
       "invalid length 3, expected struct Selection with 7 elements"},
  };
  for (const auto& c : cases) {
    auto got = read_compute_bytes_args(c.value);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error(), c.error) << c.what;
  }

  // This head has no options member. In most cases below, a bad member is reported before the
  // missing options, so the member errors come first.
  const std::string sel_head = R"({"schema":2,"source":"s","destination":"d",)";
  struct SelCase {
    const char* what;
    std::string text;
    std::string error;
  } sel_cases[] = {
      {"null", "null", "invalid type: null, expected struct Selection"},
      {"number", "7", "invalid type: integer `7`, expected struct Selection"},
      {"three elements", R"([2,"s","d"])", "invalid length 3, expected struct Selection with 7 elements"},
      {"eight elements", std::string(R"([2,"s","d",)") + options3 + R"(,{},{},{},1])",
       "invalid length 8, expected fewer elements in array"},
      {"schema 2.0", R"({"schema":2.0})", "invalid type: floating point `2.0`, expected u32"},
      {"schema 1e3", R"({"schema":1e3})", "invalid type: floating point `1000.0`, expected u32"},
      {"schema -1", R"({"schema":-1})", "invalid value: integer `-1`, expected u32"},
      {"schema too large", R"({"schema":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {"schema as a string", R"({"schema":"2"})", "invalid type: string \"2\", expected u32"},
      {"schema other case", std::string(R"({"Schema":2,"source":"s","destination":"d","options":)") + options3 + "}",
       "missing field `schema`"},
      {"missing options", R"({"schema":2,"source":"s","destination":"d"})", "missing field `options`"},
      {"source null", R"({"schema":2,"source":null})", "invalid type: null, expected a string"},
      {"global null", sel_head + R"("global":null})", "invalid type: null, expected struct SelGlobal"},
      {"wheels null", sel_head + R"("wheels":null})", "invalid type: null, expected a map"},
      {"wheels empty array", sel_head + R"("wheels":[]})", "invalid type: sequence, expected a map"},
      {"options missing min_main_menu_media", sel_head + R"("options":{"copy_empty_folders":true,"min_wheel_media":true}})",
       "missing field `min_main_menu_media`"},
      {"options two flags", sel_head + R"("options":[true,true]})",
       "invalid length 2, expected struct SelOptions with 5 elements"},
      {"options six flags", sel_head + R"("options":[true,true,true,true,true,true]})",
       "invalid length 6, expected fewer elements in array"},
      {"options flag as number", sel_head + R"("options":[1]})", "invalid type: integer `1`, expected a boolean"},
      {"wheel empty array", sel_head + R"("wheels":{"A":[]}})",
       "invalid length 0, expected struct WheelSel with 3 elements"},
      {"wheel checked 1", sel_head + R"("wheels":{"A":{"checked":1}}})", "invalid type: integer `1`, expected a boolean"},
      {"wheel without checked", sel_head + R"("wheels":{"A":{}}})", "missing field `checked`"},
      {"wheel as a string", sel_head + R"("wheels":{"A":"on"}})", "invalid type: string \"on\", expected struct WheelSel"},
      {"override as a string", sel_head + R"("rom_folder_sel":{"k":{"overrides":{"a.zip":"yes"}}}})",
       "invalid type: string \"yes\", expected a boolean"},
      {"overrides as an array", sel_head + R"("rom_folder_sel":{"k":{"overrides":[]}}})",
       "invalid type: sequence, expected a map"},
      {"rom folder three elements", sel_head + R"("rom_folder_sel":{"k":[true,{},1]}})",
       "invalid length 3, expected fewer elements in array"},
      // Members are taken in byte order of their keys: schema before source.
      {"schema and source both wrong", R"({"source":1,"schema":"x"})", "invalid type: string \"x\", expected u32"},
      {"schema wrong, source missing", R"({"schema":true})", "invalid type: boolean `true`, expected u32"},
      {"destination before options", R"({"schema":2,"source":"s","destination":5,"options":7})",
       "invalid type: integer `5`, expected a string"},
  };
  // Each text is parsed by nlohmann::json first, so the reader only ever sees well-formed values.
  for (const auto& c : sel_cases) {
    auto got = read_selection(json::parse(c.text));
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error(), c.error) << c.what;
  }
}

TEST(SelectionReader, RepeatedKeyInTheArgumentTextKeepsTheLaterMember) {
  // nlohmann::json's parser keeps the later of two equal keys, so the reader sees only schema 3.
  auto got = read_selection(json::parse(std::string(R"({"schema":1,"schema":3,"source":"s","destination":"d",)") +
                                        R"("options":)" + options3 + "}"));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->schema, 3u);
}

TEST(SelectionReader, SignedIntegersFromCodeReadLikeParsedOnes) {
  // A value built in code holds 2 as a signed integer, not as the parser's unsigned one.
  json value = selection_with("");
  // Assigning int64_t stores a signed integer. The parser would store 2 as unsigned, and the
  // reader must accept both.
  value["schema"] = static_cast<std::int64_t>(2);
  auto got = read_selection(value);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->schema, 2u);
}

TEST(SelectionReader, KeysAreExact) {
  auto got = read_selection(selection_with(R"(,"wheels":{"mame":{"checked":true}},
      "rom_folder_sel":{"k":{"default_on":false,"overrides":{"alpha.zip":true}}})"));
  ASSERT_TRUE(got) << got.error();
  // The lower-case wheel key does not match MAME.
  EXPECT_EQ(got->wheels.count("MAME"), 0u);
  EXPECT_TRUE(is_rom_entry_selected(*got, "k", "alpha.zip"));
  // Alpha.zip has no override in k, so it falls back to default_on, which is false.
  EXPECT_FALSE(is_rom_entry_selected(*got, "k", "Alpha.zip"));
  // Folder key K has no entry at all, so the entry counts as selected; folder keys are
  // case-sensitive too.
  EXPECT_TRUE(is_rom_entry_selected(*got, "K", "Alpha.zip"));
}

}  // namespace
}  // namespace quorvel

// Generated main-menu lists: selected names, merge filter, exact text and its round trip.
#include <gtest/gtest.h>

#include "plan/main_menu_list.h"
#include "support/temp_dir.h"
#include "velarro/main_menu_reader.h"

namespace quorvel {
namespace {

TEST(MainMenuList, CheckedAndLowercaseSets) {
  std::map<std::string, WheelSel> wheels{{"MAME", {.checked = true}}, {"mame", {.checked = true}},
                                         {"NES", {.checked = false}}, {"Zeta", {.checked = true}}};
  // Names are kept with their exact spelling, so both MAME and mame appear. The set iterates in
  // byte order: MAME, Zeta, mame.
  NameSet checked = checked_wheel_names(wheels);
  EXPECT_EQ(checked, (NameSet{"MAME", "Zeta", "mame"}));
  // Lower-casing folds MAME and mame into one name, leaving two.
  EXPECT_EQ(lowercase_name_set(checked), (NameSet{"mame", "zeta"}));
  // Source order kept, names outside the set dropped, exact spelling only.
  EXPECT_EQ(filter_names_in_set({"MAME", "NES", "SNES", "zeta"}, NameSet{"SNES", "MAME", "Zeta"}),
            (std::vector<std::string>{"MAME", "SNES"}));
}

TEST(MainMenuList, ExactText) {
  const std::string head = "<?xml version=\"1.0\" standalone=\"yes\"?>\n<menu>\n";
  // The header is 46 bytes; the empty list adds "</menu>\n", 8 more, for the 54 checked below.
  EXPECT_EQ(head.size(), 46u);
  EXPECT_EQ(render_main_menu_xml({}), head + "</menu>\n");
  EXPECT_EQ(render_main_menu_xml({}).size(), 54u);
  // &, <, > and " are escaped but the apostrophe is not. An already escaped "&amp;" is escaped
  // again, and UTF-8 bytes pass through unchanged.
  EXPECT_EQ(render_main_menu_xml({"MAME", "Tom & Jerry's <Best>", "Say \"hi\"", "A&amp;B", "Caf\xC3\xA9"}),
            head +
                "  <game name=\"MAME\"/>\n"
                "  <game name=\"Tom &amp; Jerry's &lt;Best&gt;\"/>\n"
                "  <game name=\"Say &quot;hi&quot;\"/>\n"
                "  <game name=\"A&amp;amp;B\"/>\n"
                "  <game name=\"Caf\xC3\xA9\"/>\n"
                "</menu>\n");
}

// Escaping must undo exactly, including the doubled "&amp;amp;", so reading back gives the names
// as given.
TEST(MainMenuList, TextReadsBackToTheSameNames) {
  std::vector<std::string> names{"Tom & Jerry's <Best>", "Say \"hi\"", "A&amp;B", "Nintendo 64"};
  auto back = velarro::parse_main_menu_wheels(render_main_menu_xml(names));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, names);
}

// read_main_menu_or_empty treats missing and broken files alike as empty.
// read_main_menu_if_readable tells them apart: an empty list for a missing file, nullopt for a
// broken one.
TEST(MainMenuList, ReadersTellMissingFromUnreadable) {
  test::TempDir tmp;
  test::write_file(tmp / "ok.xml", render_main_menu_xml({"A", "B"}));
  test::write_file(tmp / "bad.xml", "<menu><game name=\"A\"></men>");
  EXPECT_EQ(read_main_menu_or_empty(tmp / "ok.xml"), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(read_main_menu_or_empty(tmp / "bad.xml").empty());
  EXPECT_TRUE(read_main_menu_or_empty(tmp / "missing.xml").empty());
  EXPECT_EQ(read_main_menu_if_readable(tmp / "missing.xml"), std::vector<std::string>{});
  EXPECT_EQ(read_main_menu_if_readable(tmp / "bad.xml"), std::nullopt);
  EXPECT_EQ(read_main_menu_if_readable(tmp / "ok.xml"), (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace quorvel

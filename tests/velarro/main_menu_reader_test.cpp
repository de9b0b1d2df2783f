// Wheel names from Main Menu.xml: which elements and attributes count, and the failures.
#include "velarro/main_menu_reader.h"

#include <gtest/gtest.h>

#include "support/installation_builder.h"

namespace quorvel::velarro {
namespace {

using Strings = std::vector<std::string>;

TEST(MainMenuReader, ReadsGameNames) {
  // Each case is a label, the XML text, and the expected names in order. Together they pin these
  // rules: only a lowercase `game` element with an unprefixed lowercase `name` attribute counts;
  // repeats are dropped and the first order is kept; an empty name ends the search in that tag;
  // malformed attributes are passed over; undecodable references stay as written; and invalid
  // UTF-8 becomes U+FFFD (EF BF BD).
  const std::tuple<const char*, std::string, Strings> cases[] = {
      {"repeats dropped, both tag forms", "<menu><game name=\"A\"/><game name=\"B\"></game><game name=\"A\"/></menu>",
       {"A", "B"}},
      {"nested anywhere, root name free", "<x><y><game name=\"Deep\"/></y></x><!-- c --><z/>", {"Deep"}},
      {"Game, Name and x:game do not count",
       "<menu><Game name=\"a\"/><game Name=\"b\"/><x:game name=\"c\"/><game x:name=\"d\"/></menu>", {}},
      {"empty name ends the search", "<menu><game name=\"\" name=\"B\"/></menu>", {}},
      {"repeated attribute passed over", "<menu><game id=\"1\" id=\"2\" name=\"N\"/></menu>", {"N"}},
      {"missing equals passed over", "<menu><game flag name=\"N\"/></menu>", {"N"}},
      {"unquoted value passed over", "<menu><game name=bare name=\"Q\"/></menu>", {"Q"}},
      {"single quotes", "<menu><game name='S q'/></menu>", {"S q"}},
      {"blanks and line breaks in the tag", "<menu><game\n  name = \"Spaced\"\n/><game\tname=\"T\" ></game></menu>",
       {"Spaced", "T"}},
      {"entities decoded", "<menu><game name=\"Tom &amp; Jerry&apos;s &lt;Best&gt; &quot;x&quot; &#65;&#x42;\"/></menu>",
       {"Tom & Jerry's <Best> \"x\" AB"}},
      {"undecodable references kept", "<menu><game name=\"A&B &foo; &#0; &#xD800;\"/></menu>", {"A&B &foo; &#0; &#xD800;"}},
      {"white space kept", "<menu><game name=\"  a  b \"/></menu>", {"  a  b "}},
      {"case differences kept", "<menu><game name=\"mame\"/><game name=\"MAME\"/></menu>", {"mame", "MAME"}},
      {"invalid UTF-8 replaced", "<menu><game name=\"a\xFFz\"/></menu>", {"a\xEF\xBF\xBDz"}},
      {"declaration and empty menu", "<?xml version=\"1.0\" standalone=\"yes\"?>\n<menu>\n</menu>\n", {}},
      {"no markup at all", "just text", {}},
      {"empty file", "", {}},
      {"doctype, CDATA, PI and comments read past",
       "<!DOCTYPE menu [<!ENTITY x \"y\">]><?pi a?><menu><![CDATA[<game name=\"no\"/>]]><!-- <game name=\"no\"/> -->"
       "<game name=\"yes\"/></menu>",
       {"yes"}},
      {"internal subset: comment with an apostrophe",
       "<!DOCTYPE menu [ <!-- it's a comment --> <!ENTITY a 'b'> ]><menu><game name=\"G\"/></menu>", {"G"}},
      {"internal subset: PI, literals holding ] and >, external id",
       "<!DOCTYPE menu SYSTEM \"m]>.dtd\" [<?pi it's ]> ?><!ENTITY e \"]>'\"><!ATTLIST game name CDATA '>'>]>"
       "<menu><game name=\"H\"/></menu>",
       {"H"}},
      {"> inside an attribute value", "<menu><game name=\"a>b\"/></menu>", {"a>b"}},
      {"game without name", "<menu><game/><game id=\"1\"></game></menu>", {}},
      {"several roots", "<game name=\"1\"/><game name=\"2\"/>", {"1", "2"}},
  };
  for (const auto& [label, xml, names] : cases) {
    auto got = parse_main_menu_wheels(xml);
    // On a wrong rejection, the reader's own message is printed beside the label.
    ASSERT_TRUE(got.has_value()) << label << ": " << main_menu_error_message(got.error());
    EXPECT_EQ(*got, names) << label;
  }
}

TEST(MainMenuReader, MalformedMarkupFailsWithPosition) {
  // Every case must fail with a ParseError whose text starts with its position, not with an
  // FsError or an empty result.
  const std::pair<const char*, std::string> cases[] = {
      {"game closed by the parent's end tag", "<menu><game name=\"A\"></menu>"},
      {"end tag without start", "</menu>"},
      {"element left open", "<menu><game name=\"A\"/>"},
      {"tag cut off", "<menu><game name=\"A\""},
      {"unclosed comment", "<menu><!-- x </menu>"},
      {"unknown <! markup", "<menu><!FOO></menu>"},
      {"tag without a name", "<menu>< game/></menu>"},
      {"empty tag", "<menu><></menu>"},
      {"lone < at the end", "<menu></menu><"},
      {"unclosed literal in the internal subset", "<!DOCTYPE menu [<!ENTITY a 'b>]><menu/>"},
      {"unclosed comment in the internal subset", "<!DOCTYPE menu [<!-- ]> --><menu/>"},
  };
  for (const auto& [label, xml] : cases) {
    auto got = parse_main_menu_wheels(xml);
    ASSERT_FALSE(got.has_value()) << label;
    const auto* err = std::get_if<ParseError>(&got.error().value);
    ASSERT_NE(err, nullptr) << label;
    EXPECT_TRUE(err->text().starts_with("at pos ")) << label << ": " << err->text();
    // main_menu_error_message puts "xml: " before the parse error's own text.
    EXPECT_TRUE(main_menu_error_message(got.error()).starts_with("xml: at pos ")) << label;
  }
  auto mismatch = parse_main_menu_wheels("<menu><game name=\"A\"></menu>");
  // Position 21 is the offset of "</menu>": six bytes of "<menu>" plus fifteen of `<game
  // name="A">`.
  EXPECT_EQ(std::get<ParseError>(mismatch.error().value),
            (ParseError{21, "end tag </menu> does not match <game>"}));
}

TEST(MainMenuReader, ReadsFilesBiggerThanTheBuffer) {
  test::InstallationBuilder b;
  Strings wheels;
  // 2000 names, each with an '&' written as "&amp;", make a file that per the test name is bigger
  // than the reader's buffer, so tags and entities fall across reads.
  for (int i = 0; i < 2000; ++i) wheels.push_back("Wheel number " + std::to_string(i) + " & co");
  auto file = b.main_menu(wheels);
  auto got = read_main_menu_wheels(file);
  ASSERT_TRUE(got.has_value()) << main_menu_error_message(got.error());
  // All names must come back in file order with "&amp;" decoded, so nothing is lost or split where
  // reads meet.
  EXPECT_EQ(*got, wheels);
}

TEST(MainMenuReader, FileFailuresAreIo) {
  test::InstallationBuilder b;
  // Nothing has been written at this path, so the file is missing.
  auto missing = read_main_menu_wheels(b.main_menu_path());
  ASSERT_FALSE(missing.has_value());
  const auto& io = std::get<FsError>(missing.error().value);
  EXPECT_EQ(io.code, std::errc::no_such_file_or_directory);
  // The message is "io: ", then the system's text, then "(os error N)", here errno 2.
  EXPECT_EQ(main_menu_error_message(missing.error()), "io: No such file or directory (os error 2)");

  // A folder at the file's path must also fail as an FsError, not as a parse error or an empty
  // menu.
  b.folder(b.main_menu_path());
  auto folder = read_main_menu_wheels(b.main_menu_path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_TRUE(std::holds_alternative<FsError>(folder.error().value));
}

}  // namespace
}  // namespace quorvel::velarro

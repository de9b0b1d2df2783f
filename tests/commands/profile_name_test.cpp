// Profile name check and the quoted form of a refused name.
#include <gtest/gtest.h>

#include "commands/profile_name.h"

namespace quorvel {
namespace {

// Only the empty name and nine characters are refused. Dot names, leading or trailing spaces,
// device-like names, non-ASCII letters and an embedded NUL all pass. The explicit length of 10
// keeps the NUL, which a plain literal would stop at.
TEST(ProfileName, AcceptsAnythingButTheNineCharacters) {
  for (const std::string& name : std::vector<std::string>{"a", ".work", "a ", " a", "..", ".", "CON", "a.b c", "\xC3\xA9t\xC3\xA9", "x.json",
                           std::string("nul\0inside", 10)})
    EXPECT_TRUE(validate_profile_name(name)) << name;
}

// The message embeds the name as quoted_name renders it, so a backslash, quote or tab in the name
// appears escaped, as in "say \"hi\"".
TEST(ProfileName, RefusesEmptyAndTheNineWithTheQuotedName) {
  struct Case {
    std::string name;
    std::string message;
  } cases[] = {
      {"", R"(invalid profile name: "")"},
      {"a/b", R"(invalid profile name: "a/b")"},
      {"a\\b", R"(invalid profile name: "a\\b")"},
      {"../up", R"(invalid profile name: "../up")"},
      {"say \"hi\"", R"(invalid profile name: "say \"hi\"")"},
      {"<", R"(invalid profile name: "<")"},
      {">", R"(invalid profile name: ">")"},
      {"C:x", R"(invalid profile name: "C:x")"},
      {"a|b", R"(invalid profile name: "a|b")"},
      {"why?", R"(invalid profile name: "why?")"},
      {"*", R"(invalid profile name: "*")"},
      {"tab\there/", R"(invalid profile name: "tab\there/")"},
  };
  for (const auto& c : cases) {
    auto r = validate_profile_name(c.name);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), AppError::other(c.message)) << c.name;
  }
}

TEST(ProfileName, QuotingEscapesWhatDoesNotPrint) {
  struct Case {
    std::string name;
    std::string quoted;
  } cases[] = {
      {"plain name", R"("plain name")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\t\r\n", R"("\t\r\n")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"e\xCC\x81", R"("e\u{301}")"},                  // combining acute accent
      {"\xC2\xA0|\xE2\x80\x8B", R"("\u{a0}|\u{200b}")"},  // no-break space, zero-width space
      {"\xEE\x80\x80", R"("\u{e000}")"},                // private use
      {"\xE2\x80\xA8", R"("\u{2028}")"},                // line separator
      {"\xC3\xA9\xF0\x9F\x8E\xAE/", "\"\xC3\xA9\xF0\x9F\x8E\xAE/\""},
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_name(c.name), c.quoted) << c.name;
}

}  // namespace
}  // namespace quorvel

// The quoted literals of the scan log: which bytes are escaped and how.
#include "scan/debug_text.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(DebugQuoted, EscapesQuoteBackslashAndControlsOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Settings", R"("Settings")"},
      {"", R"("")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"\t\r\n", R"("\t\r\n")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"caf\xC3\xA9 \xE2\x80\x8B", "\"caf\xC3\xA9 \xE2\x80\x8B\""},  // UTF-8 stands as it is
  };
  for (const auto& c : cases) EXPECT_EQ(debug_quoted(c.in), c.out) << c.in;
}

TEST(DebugList, QuotesEachItemBetweenBrackets) {
  EXPECT_EQ(debug_list(std::vector<std::string>{}), "[]");
  EXPECT_EQ(debug_list(std::vector<std::string>{"Settings", "Settings_Linux"}), R"(["Settings", "Settings_Linux"])");
  EXPECT_EQ(debug_list(std::vector<std::filesystem::path>{"/r/a\"b", "x"}), R"(["/r/a\"b", "x"])");
}

}  // namespace
}  // namespace quorvel

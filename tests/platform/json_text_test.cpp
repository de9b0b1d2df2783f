// The hand-written JSON texts: the same characters as the JSON library writes for the same
// values, in both layouts, with texts that are not UTF-8 replaced the same way.
#include "platform/json_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

using ordered = nlohmann::ordered_json;

std::string library_text(const ordered& value, int indent = -1) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(AppendJsonString, WritesWhatTheJsonLibraryWrites) {
  const std::string cases[] = {
      "",
      "plain",
      R"(quote " and backslash \)",
      "\b\f\n\r\t",
      std::string("\0\x01\x1f\x7f", 4),
      "caf\xC3\xA9 \xF0\x9F\x8E\xAE \xE2\x80\xA8",
      "a\xFF" "b",             // a byte that never starts a sequence
      "\xC3",                  // truncated at the end
      "\xE2\x82x",             // truncated three-byte sequence, then ASCII
      "\xED\xA0\x80",          // a surrogate
      "\xC0\xAF",              // overlong
      "\xF4\x90\x80\x80",      // above U+10FFFF
      "\x80\x80 \"\xE2\x82\"",  // lone continuations, and escapes after a replacement
  };
  for (const auto& text : cases) {
    std::string out = "[";
    append_json_string(out, text);
    EXPECT_EQ(out, std::string("[").append(library_text(text))) << library_text(text);
  }
}

TEST(JsonTextWriter, BothLayoutsMatchTheLibraryForTheSameMembers) {
  auto write = [](JsonTextWriter::Layout layout) {
    JsonTextWriter w(layout);
    w.open().number("n", 18446744073709551615ull).text("t", "a\"b\n").boolean("yes", true).boolean("no", false).null("none");
    w.key("empty").open().close();
    w.key("nested").open().number("zero", 0).key("deeper").open().text("", "").close().close();
    return w.close().take();
  };
  ordered expected = {{"n", 18446744073709551615ull}, {"t", "a\"b\n"}, {"yes", true}, {"no", false}, {"none", nullptr},
                      {"empty", ordered::object()}, {"nested", {{"zero", 0}, {"deeper", {{"", ""}}}}}};
  EXPECT_EQ(write(JsonTextWriter::Layout::compact), library_text(expected));
  EXPECT_EQ(write(JsonTextWriter::Layout::pretty), library_text(expected, 2));
}

TEST(JsonTextWriter, AnEmptyObjectIsTwoBracesInBothLayoutsAndTakeEmptiesTheWriter) {
  for (auto layout : {JsonTextWriter::Layout::compact, JsonTextWriter::Layout::pretty}) {
    JsonTextWriter w(layout);
    EXPECT_EQ(w.open().close().take(), "{}");
    EXPECT_EQ(w.open().number("a", 1).close().take(), layout == JsonTextWriter::Layout::pretty ? "{\n  \"a\": 1\n}" : R"({"a":1})");
  }
}

}  // namespace
}  // namespace quorvel

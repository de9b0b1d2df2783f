// The page's error object: tagged by "kind", members in byte order of their names.
#include <gtest/gtest.h>

#include "commands/app_error_json.h"

namespace quorvel {
namespace {

// Comparing dump() strings checks member order, since nlohmann::json keeps object keys sorted by
// byte: "file" comes before "kind", and "path" after "message".
TEST(AppErrorJson, EachVariantHasItsMembersInByteOrder) {
  struct Case {
    AppError error;
    std::string json;
  } cases[] = {
      {AppError::io("C:\\p", "denied"), R"({"kind":"io","message":"denied","path":"C:\\p"})"},
      {AppError::parse("f.xml", "xml: bad"), R"({"file":"f.xml","kind":"parse","message":"xml: bad"})"},
      {AppError::invalid_source("not a directory: D:\\a"), R"({"kind":"invalid_source","reason":"not a directory: D:\\a"})"},
      {AppError::invalid_destination("x"), R"({"kind":"invalid_destination","reason":"x"})"},
      {AppError::job_already_running(), R"({"kind":"job_already_running"})"},
      {AppError::other(""), R"({"kind":"other","message":""})"},
  };
  for (auto& c : cases) {
    // Both serialize_app_error and error_reply_from_app_error must give the same text for every
    // variant.
    auto v = serialize_app_error(c.error);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->dump(), c.json);
    EXPECT_EQ(error_reply_from_app_error(c.error).dump(), c.json);
  }
}

TEST(AppErrorJson, TextsComeBackUnchangedFromAJsonParser) {
  // A quote, a backslash, a tab, a control byte and a valid UTF-8 é all have to survive escaping
  // and parsing byte for byte.
  std::string text = "quote \" backslash \\ tab \t nul-ish \x01 caf\xC3\xA9";
  auto v = error_reply_from_app_error(AppError::other(text));
  auto back = nlohmann::json::parse(v.dump());
  EXPECT_EQ(back["message"].get<std::string>(), text);
}

TEST(AppErrorJson, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // \xE9 and \xFF are lone bytes that are not valid UTF-8, so each one becomes a single U+FFFD.
  const std::string bad = "caf\xE9 \xFF";
  const std::string shown = "caf\uFFFD \uFFFD";
  struct Case {
    AppError error;
    nlohmann::json expected;
  } cases[] = {
      {AppError::io("/p/" + bad, bad), {{"kind", "io"}, {"path", "/p/" + shown}, {"message", shown}}},
      {AppError::parse(bad, "last read: '" + bad + "'"),
       {{"kind", "parse"}, {"file", shown}, {"message", "last read: '" + shown + "'"}}},
      {AppError::invalid_source(bad), {{"kind", "invalid_source"}, {"reason", shown}}},
      {AppError::invalid_destination(bad), {{"kind", "invalid_destination"}, {"reason", shown}}},
      {AppError::other(bad), {{"kind", "other"}, {"message", shown}}},
  };
  for (auto& c : cases) {
    auto reply = error_reply_from_app_error(c.error);
    // The failure message dumps with error_handler_t::replace so that printing cannot throw if
    // invalid bytes remain.
    ASSERT_TRUE(reply.is_object()) << reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    EXPECT_EQ(reply, c.expected);
    // A plain dump throws on invalid UTF-8, so a dump that does not throw shows the replacement
    // happened.
    EXPECT_NO_THROW((void)reply.dump());
  }
}

}  // namespace
}  // namespace quorvel

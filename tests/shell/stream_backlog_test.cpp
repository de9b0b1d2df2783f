// The event stream's backlog: one take holds every queued frame in order, a write is asked for
// once per batch, and passing the bound drops everything and stays overrun.
#include "shell/stream_backlog.h"

#include <gtest/gtest.h>

#include "shell/json_depth.h"
#include "support/json_library_error.h"

namespace quorvel {
namespace {

using Added = StreamBacklog::Added;

TEST(StreamBacklog, BatchesFramesAndAsksForOneWriteAtATime) {
  StreamBacklog b(20);
  EXPECT_EQ(b.add("a\n"), Added::queued_first);
  EXPECT_EQ(b.add("bb\n"), Added::queued);
  EXPECT_EQ(b.take(), "a\nbb\n");
  // A write is under way until a take finds nothing.
  EXPECT_EQ(b.add("c\n"), Added::queued);
  EXPECT_EQ(b.take(), "c\n");
  EXPECT_EQ(b.take(), "");
  EXPECT_EQ(b.add("d\n"), Added::queued_first);
  EXPECT_FALSE(b.overrun());
  EXPECT_EQ(b.add(std::string(19, 'x')), Added::overrun);
  EXPECT_TRUE(b.overrun());
  EXPECT_EQ(b.add("e"), Added::overrun);
  EXPECT_EQ(b.take(), "");
}

TEST(SseFrames, OneFramePerPayloadInOrder) {
  const std::vector<std::string> payloads{R"({"a":1})", R"({"b":"x y"})"};
  EXPECT_EQ(sse_frames("copy://progress", payloads),
            "event: copy://progress\ndata: {\"a\":1}\n\nevent: copy://progress\ndata: {\"b\":\"x y\"}\n\n");
  EXPECT_EQ(sse_frames("e", {}), "");
}

TEST(JsonDepth, RefusesDeepDocumentsBeforeBuildingThem) {
  const std::tuple<std::string, std::size_t, bool> cases[] = {
      {R"({"a":[1,{"b":2}]})", 3, true},
      {R"({"a":[1,{"b":2}]})", 2, false},
      {"[[[]]]", 3, true},
      {"[[[[]]]]", 3, false},
      {"5", 0, true},
      {std::string(1000000, '[') + std::string(1000000, ']'), 400, false},
  };
  for (const auto& [text, depth, accepted] : cases) {
    auto got = parse_json_within_depth(text, depth);
    EXPECT_EQ(got.has_value(), accepted) << text.substr(0, 40) << " " << depth;
    if (accepted) EXPECT_EQ(*got, nlohmann::json::parse(text));
    else EXPECT_EQ(got.error(), "JSON nested deeper than " + std::to_string(depth) + " levels");
  }
  auto broken = parse_json_within_depth("{\"a\":", 10);
  ASSERT_FALSE(broken.has_value());
  EXPECT_NE(broken.error().find("parse error"), std::string::npos) << broken.error();
}

// The tree is the one json::parse builds, and a refusal of a document within the depth says
// what the library itself says of it.
TEST(JsonDepth, BuildsWhatTheLibraryBuildsAndRefusesInItsWords) {
  for (std::string text : {R"({"b":[1,-2,3.5e2,true,null,"\u00e9\ud83d\ude00"],"a":{},"c":[],"a":"later"})",
                           R"("just a string")", "  [ 18446744073709551615 , -9223372036854775808 ]  "}) {
    auto got = parse_json_within_depth(text, 5);
    ASSERT_TRUE(got.has_value()) << text << ": " << got.error();
    EXPECT_EQ(got->dump(), nlohmann::json::parse(text).dump()) << text;
  }
  for (std::string text : {"", "{\"a\":[1,2}", "[1] [2]", "{\"a\" 1}", "\"\xff\"", "[01]", "{\"a\":tru}"}) {
    auto got = parse_json_within_depth(text, 5);
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_EQ(got.error(), test::library_parse_error(text)) << text;
  }
}

}  // namespace
}  // namespace quorvel

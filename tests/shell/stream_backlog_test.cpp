// The event stream's backlog: one take holds every queued frame in order, a write is asked for
// once per batch, a sender waits while the reader is behind by more than the room, and passing
// the cap drops the reader; the frames carry their ids.
#include "shell/stream_backlog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/json_depth.h"
#include "support/json_library_error.h"

namespace quorvel {
namespace {

using Added = StreamBacklog::Added;
using namespace std::chrono_literals;

TEST(StreamBacklog, BatchesFramesAndAsksForOneWriteAtATime) {
  StreamBacklog b(10, 20);
  EXPECT_EQ(b.add("a\n"), Added::queued_first);
  EXPECT_EQ(b.add("bb\n"), Added::queued);
  EXPECT_EQ(b.take(), "a\nbb\n");
  // A write is under way until a take finds nothing.
  EXPECT_EQ(b.add("c\n"), Added::queued);
  EXPECT_EQ(b.take(), "c\n");
  EXPECT_EQ(b.take(), "");
  EXPECT_EQ(b.add("d\n"), Added::queued_first);
  EXPECT_FALSE(b.closed());
}

// What was taken counts as behind until the reader has it; past the cap the reader is dropped
// and the backlog keeps nothing more.
TEST(StreamBacklog, CountsTakenFramesUntilSentAndDropsPastTheCap) {
  StreamBacklog b(10, 20);
  b.add(std::string(8, 'x'));
  EXPECT_EQ(b.take().size(), 8u);
  b.add(std::string(8, 'y'));
  EXPECT_EQ(b.behind(), 16u);
  b.sent(5);
  EXPECT_EQ(b.behind(), 11u);
  EXPECT_EQ(b.add(std::string(9, 'z')), Added::queued);  // 20: at the cap, not past it
  EXPECT_EQ(b.add("!"), Added::dropped);
  EXPECT_TRUE(b.closed());
  EXPECT_EQ(b.take(), "");
  EXPECT_EQ(b.add("e"), Added::dropped);
}

// A sender waits while the reader is more than the room behind and goes on once the reader has
// taken enough, or once the backlog is closed; the wait itself is bounded.
TEST(StreamBacklog, SendersWaitForRoomUntilTheReaderTakesOrTheStreamCloses) {
  for (bool closing : {false, true}) {
    StreamBacklog b(10, 1000);
    b.add(std::string(30, 'x'));
    std::atomic<bool> through{false};
    std::thread sender([&] {
      b.wait_for_room(60s);
      through = true;
    });
    const std::string taken = b.take();
    b.sent(15);  // still 15 behind
    std::this_thread::sleep_for(50ms);  // the wait would have ended by now if it were not held
    EXPECT_FALSE(through) << closing;
    if (closing) b.close();
    else b.sent(5);
    sender.join();
    EXPECT_TRUE(through);
  }
  // A stream nobody serves any more does not hold its sender for good.
  StreamBacklog stuck(10, 1000);
  stuck.add(std::string(30, 'x'));
  stuck.wait_for_room(100ms);
  EXPECT_EQ(stuck.behind(), 30u);
}

TEST(SseFrames, OneFramePerPayloadInOrderWithItsId) {
  const std::vector<std::string> payloads{R"({"a":1})", R"({"b":"x y"})"};
  EXPECT_EQ(sse_frames("copy://progress", payloads, 41),
            "id: 41\nevent: copy://progress\ndata: {\"a\":1}\n\nid: 42\nevent: copy://progress\ndata: {\"b\":\"x y\"}\n\n");
  EXPECT_EQ(sse_frames("e", {}, 1), "");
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

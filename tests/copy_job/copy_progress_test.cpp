// Progress payloads (kind first, fields in order) and the run-log line of each event.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <span>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "copy_job/copy_progress.h"
#include "copy_job/progress_sink.h"
#include "support/recording_sink.h"

namespace quorvel {
namespace {

TEST(CopyProgress, PayloadsAndLogLines) {
  struct Case {
    CopyProgress event;
    std::string json;
    std::optional<std::string> line;
  } cases[] = {
      {progress::Started{.total_files = 3, .total_bytes = 4096}, R"({"kind":"started","total_files":3,"total_bytes":4096})",
       "START files=3 bytes=4096"},
      {progress::File{.path = "/d/a \"b\".png", .bytes_done = 10, .bytes_total = 0}, R"({"kind":"file","path":"/d/a \"b\".png","bytes_done":10,"bytes_total":0})",
       "COPY /d/a \"b\".png"},
      {progress::Skipped{.path = "/d/x"}, R"({"kind":"skipped","path":"/d/x","reason":"same_size"})", "SKIP /d/x"},
      {progress::Error{.path = "/d/x", .error = "io: boom"}, R"({"kind":"error","path":"/d/x","error":"io: boom"})",
       "ERR  /d/x :: io: boom"},
      {progress::DeviceWait{.path = "/d/x", .waited_s = 14}, R"({"kind":"device_wait","path":"/d/x","waited_s":14})",
       "WAIT /d/x :: device not ready for 14s"},
      {progress::Finished{.copied_files = 1,
                          .copied_bytes = 2,
                          .skipped_files = 3,
                          .error_count = 4,
                          .duration_ms = 5,
                          .cancelled = true,
                          .log_path = "/d/Quorvel-9.log"},
       R"({"kind":"finished","copied_files":1,"copied_bytes":2,"skipped_files":3,"error_count":4,"duration_ms":5,"cancelled":true,"log_path":"/d/Quorvel-9.log"})",
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(copy_progress_json(c.event), c.json);
    EXPECT_EQ(run_log_line(c.event), c.line);
  }
}

// A name may hold any byte but "/" and NUL: a crafted one must not split a line or fake one.
TEST(CopyProgress, ControlCharactersInNamesAreEscapedInLogLines) {
  struct Case {
    CopyProgress event;
    std::string line;
  } cases[] = {
      {progress::File{.path = "/d/a\nOK fake.zip", .bytes_done = 1, .bytes_total = 0}, "COPY /d/a\\nOK fake.zip"},
      {progress::Skipped{.path = "/d/a\rb\tc"}, "SKIP /d/a\\rb\\tc"},
      {progress::Error{.path = "/d/\x1b[2Jx", .error = "io: boom\nERR  /d/y"}, "ERR  /d/\\u{1b}[2Jx :: io: boom\\nERR  /d/y"},
      {progress::DeviceWait{.path = std::string("/d/\x7f\xc2\x85\0", 7), .waited_s = 2}, "WAIT /d/\\u{7f}\\u{85}\\0 :: device not ready for 2s"},
      // Other characters stay as they are.
      {progress::File{.path = "/d/caf\xc3\xa9 \\ \xe2\x80\xa8.zip", .bytes_done = 1, .bytes_total = 0}, "COPY /d/caf\xc3\xa9 \\ \xe2\x80\xa8.zip"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_log_line(c.event), c.line);
    EXPECT_EQ(run_log_line(c.event)->find('\n'), std::string::npos);
  }
  EXPECT_EQ(passed_over_line("Sega: Genesis\n", "why"), "PASS Sega: Genesis\\n :: wheel not copied: why");
}

// The payloads are written by hand; they must be the JSON library's text to the byte, for
// every character a path can hold, and for bytes that are not UTF-8 its replacing writer's.
TEST(CopyProgress, TextsAreWrittenAsTheJsonLibraryWritesThem) {
  using nlohmann::ordered_json;
  const std::string texts[] = {
      "plain/path.png", "quote\" back\\slash /slash", std::string("ctl \x01\x08\x09\x0a\x0c\x0d\x1f\x7f end"),
      "Pok\xc3\xa9mon \xe2\x80\x94 \xf0\x9f\x8e\xae", std::string("nul \0 inside", 13), "bad \xff\xc3 bytes", "",
      "cut at the end \xe2\x80", "overlong \xc0\xaf \xe0\x80\xaf", "surrogate \xed\xa0\x80 x",
      "above max \xf4\x90\x80\x80", "stray \x80\x80 continuation", "\xf0\x9f\x8e"};
  auto dump = [](const ordered_json& j) { return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace); };
  for (const auto& t : texts) {
    EXPECT_EQ(copy_progress_json(progress::File{.path = t, .bytes_done = 7, .bytes_total = 0}),
              dump({{"kind", "file"}, {"path", t}, {"bytes_done", 7}, {"bytes_total", 0}}))
        << t;
    EXPECT_EQ(copy_progress_json(progress::Error{.path = t, .error = t}), dump({{"kind", "error"}, {"path", t}, {"error", t}})) << t;
    EXPECT_EQ(copy_progress_json(progress::Finished{.log_path = t}),
              dump({{"kind", "finished"}, {"copied_files", 0}, {"copied_bytes", 0}, {"skipped_files", 0},
                    {"error_count", 0}, {"duration_ms", 0}, {"cancelled", false}, {"log_path", t}}))
        << t;
    EXPECT_TRUE(nlohmann::json::accept(copy_progress_json(progress::Skipped{.path = t}))) << t;
  }
  EXPECT_EQ(copy_progress_json(progress::Started{.total_files = 18446744073709551615u, .total_bytes = 0}),
            R"({"kind":"started","total_files":18446744073709551615,"total_bytes":0})");
}

TEST(ProgressSink, AppendsTheLineAndSendsEveryEvent) {
  test::RecordingSink app;
  ProgressSink sink(app);
  sink.send(progress::Started{.total_files = 0, .total_bytes = 0});
  sink.send(progress::Skipped{.path = "/a"});
  sink.send(progress::Finished{});
  EXPECT_EQ(sink.lines(), (std::vector<std::string>{"START files=0 bytes=0", "SKIP /a"}));
  auto events = app.events();
  ASSERT_EQ(events.size(), 3u);
  for (const auto& [name, payload] : events) EXPECT_EQ(name, "copy://progress");
}

// Events handed on as batches by one sender at a time: what many workers send all arrives, once
// each, each worker's in its own order, in the order of the log's lines, in bounded batches.
class BatchRecorder : public EventSink {
 public:
  void emit(std::string_view, std::string payload) const override { take({&payload, 1}); }
  void emit_batch(std::string_view, std::span<const std::string> payloads) const override { take(payloads); }

  mutable std::vector<std::string> payloads;  // read after the senders ended
  mutable std::size_t largest = 0;
  mutable bool overlapped = false;

 private:
  void take(std::span<const std::string> batch) const {
    if (inside_.exchange(true)) overlapped = true;
    largest = std::max(largest, batch.size());
    for (const auto& p : batch) payloads.push_back(p);
    inside_.store(false);
  }
  mutable std::atomic<bool> inside_{false};
};

TEST(ProgressSink, ManySendersEveryEventOnceInLogOrderInBoundedBatches) {
  BatchRecorder app;
  ProgressSink sink(app);
  constexpr int senders = 8, each = 3000;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < senders; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < each; ++i) sink.send(progress::Skipped{.path = fmt::format("/{}/{}", t, i)});
      });
  }
  EXPECT_FALSE(app.overlapped);
  EXPECT_LE(app.largest, 256u);
  ASSERT_EQ(app.payloads.size(), static_cast<std::size_t>(senders * each));
  const auto lines = sink.lines();
  ASSERT_EQ(lines.size(), app.payloads.size());
  std::vector<int> next(senders, 0);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const auto path = nlohmann::json::parse(app.payloads[k])["path"].get<std::string>();
    ASSERT_EQ(lines[k], "SKIP " + path);
    const auto slash = path.find('/', 1);
    const int t = std::stoi(path.substr(1, slash - 1));
    ASSERT_EQ(std::stoi(path.substr(slash + 1)), next[t]++) << path;
  }
}

TEST(ProgressSink, ALineFeedInAnEventStaysInItsOneLineAndTheLogJoinsThem) {
  test::RecordingSink app;
  ProgressSink sink(app);
  sink.send(progress::Skipped{.path = "/a"});
  sink.send(progress::Error{.path = "/b", .error = "first\nsecond"});
  sink.note("NOTE");
  sink.send(progress::Skipped{.path = "/c"});
  EXPECT_EQ(sink.lines(), (std::vector<std::string>{"SKIP /a", "ERR  /b :: first\\nsecond", "NOTE", "SKIP /c"}));
  EXPECT_EQ(sink.log_text(), "SKIP /a\nERR  /b :: first\\nsecond\nNOTE\nSKIP /c");
  EXPECT_EQ(app.events().size(), 3u);  // the note goes with no event
}

}  // namespace
// The log keeps each line as its difference from the line before; what comes back must be the
// lines as sent whatever they share: nothing, all, more than the line before holds, a prefix
// longer than one length byte counts, an empty line, and lines over a log piece's size.
TEST(ProgressSink, TheLogGivesBackEveryLineAsAppendedWholeAndInPieces) {
  test::RecordingSink app;
  ProgressSink sink(app);
  const std::string deep = fmt::format("/{}/", std::string(300, 'd'));
  const std::vector<std::string> lines{
      "START files=0 bytes=0",
      "SKIP " + deep + "a.zip",
      "SKIP " + deep + "b.zip",
      "SKIP " + deep + "b.zip",
      "SKIP " + deep,
      "SKIP " + deep + "b.zip.longer",
      "",
      "NOTE",
      "SKIP /x",
      "SKIP " + std::string(100000, 'L'),
      "SKIP " + std::string(100000, 'L') + "M",
      "S",
  };
  for (const auto& line : lines) sink.note(line);
  EXPECT_EQ(sink.lines(), lines);
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  EXPECT_EQ(sink.log_text(), joined);
  std::vector<std::size_t> sizes;
  std::string pieces;
  sink.log_pieces([&](std::string_view piece) {
    sizes.push_back(piece.size());
    pieces += piece;
  });
  EXPECT_EQ(pieces, joined);
  EXPECT_GT(sizes.size(), 1u);  // the long lines end a piece each
}

TEST(ProgressSink, AnEmptyLogHasNoLineAndNoPiece) {
  test::RecordingSink app;
  ProgressSink sink(app);
  EXPECT_TRUE(sink.lines().empty());
  EXPECT_EQ(sink.log_text(), "");
  int pieces = 0;
  sink.log_pieces([&](std::string_view) { ++pieces; });
  EXPECT_EQ(pieces, 0);
}

}  // namespace quorvel

// Progress payloads (kind first, fields in order) and the run-log line of each event.
#include <gtest/gtest.h>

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
      {progress::Started{3, 4096}, R"({"kind":"started","total_files":3,"total_bytes":4096})",
       "START files=3 bytes=4096"},
      {progress::File{"/d/a \"b\".png", 10, 0}, R"({"kind":"file","path":"/d/a \"b\".png","bytes_done":10,"bytes_total":0})",
       "COPY /d/a \"b\".png"},
      {progress::Skipped{"/d/x"}, R"({"kind":"skipped","path":"/d/x","reason":"same_size"})", "SKIP /d/x"},
      {progress::Error{"/d/x", "io: boom"}, R"({"kind":"error","path":"/d/x","error":"io: boom"})",
       "ERR  /d/x :: io: boom"},
      {progress::DeviceWait{"/d/x", 14}, R"({"kind":"device_wait","path":"/d/x","waited_s":14})",
       "WAIT /d/x :: device not ready for 14s"},
      {progress::Finished{1, 2, 3, 4, 5, true, "/d/Quorvel-9.log"},
       R"({"kind":"finished","copied_files":1,"copied_bytes":2,"skipped_files":3,"error_count":4,"duration_ms":5,"cancelled":true,"log_path":"/d/Quorvel-9.log"})",
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(copy_progress_json(c.event), c.json);
    EXPECT_EQ(run_log_line(c.event), c.line);
  }
}

TEST(ProgressSink, AppendsTheLineAndSendsEveryEvent) {
  test::RecordingSink app;
  ProgressSink sink(app);
  sink.send(progress::Started{0, 0});
  sink.send(progress::Skipped{"/a"});
  sink.send(progress::Finished{});
  EXPECT_EQ(sink.lines(), (std::vector<std::string>{"START files=0 bytes=0", "SKIP /a"}));
  auto events = app.events();
  ASSERT_EQ(events.size(), 3u);
  for (const auto& [name, payload] : events) EXPECT_EQ(name, "copy://progress");
}

}  // namespace
}  // namespace quorvel

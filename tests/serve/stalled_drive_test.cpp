// A stick that stops answering holds up only the calls that wait on it, checked from outside on
// an emulated stick (nbdkit stopped with SIGSTOP), ext4 and exFAT: while it is stalled the
// cancel, the other commands and a check of another drive are answered; a cancel sent while a
// start waits to create its folder on the stick cancels that start's job.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "support/installation_builder.h"
#include "support/emulated_stick.h"
#include "support/selection_args.h"
#include "support/serve_client.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The threads of the process that wait on a device: asleep uninterruptibly in the kernel, or
// waiting for a FUSE driver's answer (which waits on the device).
int threads_waiting_on_a_device(pid_t pid) {
  int n = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& t : fs::directory_iterator(tasks)) {
    std::ifstream stat(t.path() / "stat"), wchan(t.path() / "wchan");
    std::string line, waits_in;
    std::getline(stat, line);
    std::getline(wchan, waits_in);
    const auto close = line.rfind(')');
    const bool uninterruptible = close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'D';
    if (uninterruptible || waits_in == "request_wait_answer") ++n;
  }
  return n;
}

// Waits, generously, until `n` threads of the process wait on a device.
bool wait_until_waiting(pid_t pid, int n) {
  for (int i = 0; i < 2000; ++i) {
    if (threads_waiting_on_a_device(pid) >= n) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class StalledDrive : public ::testing::TestWithParam<const char*> {};

TEST_P(StalledDrive, HoldsUpOnlyTheCallsThatWaitOnIt) {
  test::TempDir work;
  test::EmulatedStick stick(work.path(), GetParam(), {.direct = true});
  if (!stick.plugged()) GTEST_SKIP() << stick.reason();
  fs::create_directories(stick.mount_point() / "deep/er/still");
  ASSERT_TRUE(stick.remount()) << stick.reason();  // nothing of it cached: looking at it reads the device

  test::InstallationBuilder inst;
  inst.main_menu({"Alpha"});
  const json alpha = test::selection_arg(test::checked_selection({"Alpha"}));
  inst.media_file("Alpha", "Video/alpha.mp4", 100);
  const fs::path appdata = work / "appdata";
  fs::create_directories(appdata);
  test::Served served = test::start_serve(QUORVEL_BINARY, {"APPDATA=" + appdata.string(), "TMPDIR=" + appdata.string()});
  struct StopOnExit {
    test::Served& served;
    ~StopOnExit() {
      if (served.pid > 0) test::stop(served, SIGKILL);
    }
  } stop_on_exit{served};
  ASSERT_GT(served.port, 0) << served.line;
  test::EventStream events(served.port, served.token);
  ASSERT_TRUE(events.open());
  test::HostClient calls(served.port, served.token);
  ASSERT_TRUE(calls.call("cmd_scan_source", {{"source", inst.root().string()}}).ok);

  // Declared before the guard that lets the stick answer again on the way out, so that a
  // failed check does not leave these waiting on it.
  std::future<test::HostReply> stalled_check, start;
  struct ResumeOnExit {
    test::EmulatedStick& stick;
    ~ResumeOnExit() { stick.resume(); }
  } resume_on_exit{stick};
  stick.stall();
  auto call_apart = [&](std::string cmd, json args) {
    return std::async(std::launch::async, [&served, cmd = std::move(cmd), args = std::move(args)] {
      return test::HostClient(served.port, served.token).call(cmd, args);
    });
  };
  stalled_check = call_apart("cmd_get_dest_info", {{"dest", (stick.mount_point() / "deep/er/still").string()}});
  ASSERT_TRUE(wait_until_waiting(served.pid, 1))
      << "the check never reached the stalled " << stick.name() << " stick"
      << (stalled_check.wait_for(0s) == std::future_status::ready ? "; it answered " + stalled_check.get().body : "");
  start = call_apart("cmd_start_copy", {{"selection", alpha}, {"dest", (stick.mount_point() / "deep/out").string()}});
  ASSERT_TRUE(wait_until_waiting(served.pid, 2)) << "the start never reached the stalled " << stick.name() << " stick";

  // All of these are answered while the stick is still stopped (the wait for each is long, as
  // a loaded machine may be slow; a call held up by the stick would wait for good).
  test::HostClient quick(served.port, served.token, 20);
  EXPECT_EQ(quick.call("cmd_cancel_copy").body, "null");
  EXPECT_TRUE(quick.call("cmd_list_profiles").ok);
  EXPECT_TRUE(quick.call("cmd_compute_selection_sizes", {{"args", {{"selection", alpha}}}}).ok);
  EXPECT_TRUE(quick.call("plugin:event|listen", {{"event", "copy://progress"}, {"handler", 1}}).ok);
  EXPECT_TRUE(quick.call("cmd_list_media_tree", {{"source", inst.root().string()}, {"wheel", "Alpha"}}).ok);
  EXPECT_EQ(quick.call("cmd_get_dest_info", {{"dest", work.path().string()}}).value()["exists"], true);
  EXPECT_EQ(stalled_check.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(start.wait_for(0s), std::future_status::timeout);

  stick.resume();
  const auto first = stalled_check.get();
  ASSERT_TRUE(first.ok) << first.body;
  EXPECT_EQ(first.value()["exists"], true);
  EXPECT_FALSE(first.value()["space"].is_null());
  const auto started = start.get();
  ASSERT_TRUE(started.ok) << started.body;
  // The cancel came after the start's call: the job it registered ends cancelled.
  events.wait_until([](const std::vector<test::HostEvent>& all) {
    for (const auto& e : all)
      if (e.name == "copy://progress" && e.data["kind"] == "finished") return true;
    return false;
  });
  const auto copy_events = events.named("copy://progress");
  ASSERT_FALSE(copy_events.empty());
  EXPECT_EQ(copy_events.back()["kind"], "finished");
  EXPECT_EQ(copy_events.back()["cancelled"], true);
  EXPECT_EQ(test::stop(served, SIGTERM), 0);
  served.pid = -1;
}

INSTANTIATE_TEST_SUITE_P(Sticks, StalledDrive,
                         ::testing::Values("ext4", "exfat"), [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace quorvel

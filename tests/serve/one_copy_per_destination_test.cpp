// Two `quorvel --serve` processes and one destination, checked from outside: while the first
// copies onto a slow stick (bench/stick/stick.sh at 5 MB/s), the second's start into the same
// folder, into a folder inside it or into one that holds it is refused with
// invalid_destination and writes nothing; its start into another folder runs at once; the
// first ends with every file whole and no error; once it has ended, the folder takes a copy
// again. Skips with the reason where nbdkit, FUSE, loop devices or root are not available.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/emulated_stick.h"
#include "support/installation_builder.h"
#include "support/selection_args.h"
#include "support/serve_client.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// One host with its own profile folder, its event stream and its calls.
struct Host {
  explicit Host(const fs::path& appdata)
      : served(test::start_serve(QUORVEL_BINARY, {"APPDATA=" + appdata.string(), "TMPDIR=" + appdata.string()})) {}
  ~Host() {
    if (served.pid > 0) test::stop(served, SIGKILL);
  }
  json finished() {
    const auto all = events->wait_until([](const std::vector<test::HostEvent>& got) {
      for (const auto& e : got)
        if (e.name == "copy://progress" && e.data["kind"] == "finished") return true;
      return false;
    });
    for (const auto& e : all)
      if (e.name == "copy://progress" && e.data["kind"] == "finished") return e.data;
    return nullptr;
  }
  test::Served served;
  std::unique_ptr<test::EventStream> events;
  std::unique_ptr<test::HostClient> calls;
};

TEST(OneCopyPerDestination, ASecondProcessIsRefusedWhileTheFirstWrites) {
  test::TempDir work;
  test::EmulatedStick stick(work.path(), "ext4", {.rate = "40M", .mib = 64});
  if (!stick.plugged()) GTEST_SKIP() << stick.reason();

  test::InstallationBuilder inst;
  inst.main_menu({"Alpha"});
  std::map<std::string, std::string> source;  // file name to contents, every name once
  for (int i = 0; i < 8; ++i) {
    const std::string name = fmt::format("clip{}.mp4", i);
    source[name] = std::string(60000 + i * 1000, static_cast<char>('a' + i));
    test::write_file(inst.media_folder("Alpha") / "Video" / name, source[name]);
  }
  std::vector<test::FileEntry> roms;
  for (int i = 0; i < 60; ++i) roms.push_back({fmt::format("game{}.zip", i), 100000});
  const fs::path rom_folder = inst.rom_folder(inst.base() / "roms" / "Alpha", roms);
  for (const auto& r : roms) source[r.rel.string()] = test::read_file(rom_folder / r.rel);
  inst.settings_ini("Settings", "Alpha", rom_folder.string(), "zip");

  std::vector<std::unique_ptr<Host>> hosts;
  for (const char* name : {"one", "two"}) {
    fs::create_directories(work / name);
    auto& h = hosts.emplace_back(std::make_unique<Host>(work / name));
    ASSERT_GT(h->served.port, 0) << h->served.line;
    h->events = std::make_unique<test::EventStream>(h->served.port, h->served.token);
    ASSERT_TRUE(h->events->open());
    h->calls = std::make_unique<test::HostClient>(h->served.port, h->served.token);
    ASSERT_TRUE(h->calls->call("cmd_scan_source", {{"source", inst.root().string()}}).ok);
  }
  Host& first = *hosts[0];
  Host& second = *hosts[1];
  const fs::path dest = stick.mount_point() / "build";
  const json alpha = test::selection_arg(test::checked_selection({"Alpha"}));
  const auto start = [&alpha](Host& h, const fs::path& at) {
    return h.calls->call("cmd_start_copy", {{"selection", alpha}, {"dest", at.string()}});
  };

  const auto started = start(first, dest);
  ASSERT_TRUE(started.ok) << started.body;
  const json refused = {{"kind", "invalid_destination"}, {"reason", "another copy is writing into this folder"}};
  for (const fs::path& at : {dest, dest / "inner", stick.mount_point()}) {
    const auto reply = start(second, at);
    EXPECT_FALSE(reply.ok) << at;
    EXPECT_EQ(reply.value(), refused) << at;
  }
  EXPECT_FALSE(fs::exists(dest / "inner"));
  // The first was still writing when the refusals came.
  for (const auto& e : first.events->named("copy://progress")) EXPECT_NE(e["kind"], "finished");

  // Another folder is not held up by the first's copy.
  const auto elsewhere = start(second, work / "elsewhere");
  ASSERT_TRUE(elsewhere.ok) << elsewhere.body;
  const json apart = second.finished();
  EXPECT_EQ(apart["error_count"], 0);

  const json done = first.finished();
  ASSERT_TRUE(done.is_object());
  EXPECT_EQ(done["error_count"], 0);
  EXPECT_EQ(done["cancelled"], false);
  std::size_t matched = 0;
  for (const auto& e : fs::recursive_directory_iterator(dest)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    EXPECT_FALSE(name.starts_with(".qv")) << e.path();
    auto it = source.find(name);
    if (it == source.end()) continue;
    EXPECT_EQ(test::read_file(e.path()), it->second) << e.path();
    ++matched;
  }
  EXPECT_EQ(matched, source.size());

  // Once the first has ended, the folder takes the second's copy, which finds every file there.
  const auto again = start(second, dest);
  ASSERT_TRUE(again.ok) << again.body;
  second.events->wait_until([](const std::vector<test::HostEvent>& got) {
    int finished = 0;
    for (const auto& e : got) finished += e.name == "copy://progress" && e.data["kind"] == "finished";
    return finished == 2;
  });
  const json rerun = second.events->named("copy://progress").back();
  EXPECT_EQ(rerun["kind"], "finished");
  EXPECT_EQ(rerun["error_count"], 0);
  EXPECT_GE(rerun["skipped_files"].get<std::size_t>(), source.size());
}

}  // namespace
}  // namespace quorvel

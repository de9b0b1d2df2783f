// One sample of every reply and event the core sends the page, written into the build folder
// for the page's test (ui/src/state/wireShapes.test.ts), which checks each one against the wire
// types of ui/src/state/types.ts: a field on one side only fails there. The replies come from
// the dispatcher on a small installation; the events are one of each payload kind, so that a
// kind added to a payload variant gets its sample without an edit here.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "commands/app_error_json.h"
#include "commands/selection_json.h"
#include "copy_job/copy_progress.h"
#include "scan/scan_progress.h"
#include "support/command_call.h"
#include "support/installation_builder.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The samples' folder, emptied first; index.json names each sample's place on the wire.
class SampleFolder {
 public:
  explicit SampleFolder(fs::path dir) : dir_(std::move(dir)) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // `where`: "reply" (name: the command), "event" (name: the event) or "error" (name: the kind).
  void add(const std::string& where, const std::string& name, const std::string& text) {
    EXPECT_TRUE(json::accept(text)) << where << " " << name << ": " << text;
    const std::string file = fmt::format("{:03}.json", index_.size());
    std::ofstream(dir_ / file, std::ios::binary) << text;
    index_.push_back({{"where", where}, {"name", name}, {"file", file}});
  }
  void write_index() const { std::ofstream(dir_ / "index.json", std::ios::binary) << index_.dump(1); }

 private:
  fs::path dir_;
  json index_ = json::array();
};

template <class Variant, class F>
void each_alternative(F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (f(Variant(std::in_place_index<I>, std::variant_alternative_t<I, Variant>{})), ...);
  }(std::make_index_sequence<std::variant_size_v<Variant>>{});
}

// Every event off the shell's bus, and a wait for the copy job's last one.
class BusRecorder {
 public:
  explicit BusRecorder(ShellCore& core) : core_(core) {
    id_ = core_.events.subscribe([this](const std::string& event, const std::string& payload) {
      std::lock_guard lock(lock_);
      events_.emplace_back(event, payload);
      if (event == copy_progress_event && json::parse(payload)["kind"] == "finished") finished_ = true;
      changed_.notify_all();
    });
  }
  ~BusRecorder() { core_.events.unsubscribe(id_); }
  bool wait_finished() {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return finished_; });
  }
  std::vector<std::pair<std::string, std::string>> events() {
    std::lock_guard lock(lock_);
    return events_;
  }

 private:
  ShellCore& core_;
  std::uint64_t id_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::string>> events_;
  bool finished_ = false;
};

TEST(WireSamples, EveryReplyAndEventKindIsWrittenForThePagesCheck) {
  test::TempDir temp;
  test::ScopedEnv tmpdir("TMPDIR", temp.path().string());
  test::ScopedEnv appdata("APPDATA", (temp / "appdata").string());
  fs::create_directories(temp / "appdata");
  test::InstallationBuilder inst;
  inst.main_menu({"A", "B"});
  inst.media_file("A", "Video/a.mp4", 100);
  inst.media_file("A", "Video/Other/x.mp4", 10);
  inst.media_file("A", "Images/Wheel/a.png", 5);
  const fs::path roms = inst.rom_folder(inst.base() / "roms", {{"a.zip", 40}, {"a.txt", 1}, {"set/x", 3}});
  inst.settings_ini("Settings", "A", roms.string(), "zip");
  inst.settings_ini("Settings", "B", roms.string());

  auto core = test::make_core();
  BusRecorder bus(*core);
  SampleFolder samples(QUORVEL_WIRE_SAMPLES);
  auto reply = [&](const std::string& command, json args) {
    auto r = test::call_command(core, command, std::move(args));
    EXPECT_TRUE(r.dispatched && r.reply && r.reply->ok) << command << ": " << (r.reply ? r.reply->body : "");
    if (r.reply && r.reply->ok) samples.add("reply", command, r.reply->body);
  };

  Selection sel{.schema = 2, .source = inst.root().string(), .destination = (temp / "out").string()};
  sel.wheels["A"] = WheelSel{.checked = true, .media_overrides = {{"Video", true}}, .rom_overrides = {{"a.zip", true}}};
  sel.rom_folder_sel[roms.string()] = RomFolderSel{.default_on = true, .overrides = {{"set", false}}};
  const json selection = json::parse(selection_to_compact_json(sel));

  reply("cmd_scan_source", {{"source", inst.root().string()}});
  reply("cmd_list_media_tree", {{"source", inst.root().string()}, {"wheel", "A"}, {"subPath", nullptr}});
  reply("cmd_list_media_tree", {{"source", inst.root().string()}, {"wheel", "A"}, {"subPath", "Video"}});
  reply("cmd_list_rom_entities", {{"source", inst.root().string()}, {"wheel", "A"}});
  reply("cmd_compute_selection_sizes", {{"args", {{"selection", selection}}}});
  reply("cmd_get_dest_info", {{"dest", temp.path().string()}});
  reply("cmd_get_dest_info", {{"dest", (temp / "not-there").string()}});
  reply("cmd_save_profile", {{"name", "p"}, {"selection", selection}});
  reply("cmd_list_profiles", json::object());
  reply("cmd_load_profile", {{"name", "p"}});
  reply("cmd_delete_profile", {{"name", "p"}});
  reply("cmd_start_copy", {{"selection", selection}, {"dest", (temp / "out").string()}});
  EXPECT_TRUE(bus.wait_finished());
  reply("cmd_cancel_copy", json::object());

  // What a real scan and copy sent, then one payload of each kind.
  for (const auto& [event, payload] : bus.events()) samples.add("event", event, payload);
  each_alternative<CopyProgress>([&](const CopyProgress& e) { samples.add("event", copy_progress_event, copy_progress_json(e)); });
  each_alternative<decltype(ScanProgress::value)>([&](const auto& v) {
    auto text = scan_progress_to_json(ScanProgress{.value = v});
    ASSERT_TRUE(text);
    samples.add("event", scan_progress_event, *text);
  });

  // A real refusal, then one error of each kind.
  auto refused = test::call_command(core, "cmd_load_profile", {{"name", "missing"}});
  ASSERT_TRUE(refused.reply && !refused.reply->ok);
  samples.add("error", "cmd_load_profile", refused.reply->body);
  each_alternative<decltype(AppError::value)>(
      [&](const auto& v) { samples.add("error", "", error_reply_from_app_error(AppError{.value = v}).dump()); });
  samples.write_index();
}

}  // namespace
}  // namespace quorvel

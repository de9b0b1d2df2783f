// The copy commands end to end through the dispatcher: a full build of a generated
// installation, the rerun that skips everything, adding wheels, cancel, the one-job rule, and
// the job thread's copy log, slot release and "finished".
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <condition_variable>

#include "fs/name_lookup.h"
#include "commands/app_state.h"
#include "commands/command_bodies.h"
#include "commands/copy_supervisor.h"
#include "commands/selection_json.h"
#include "plan/main_menu_list.h"
#include "support/command_call.h"
#include "support/disk_backed_files.h"
#include "support/faulty_files.h"
#include "support/installation_builder.h"
#include "support/temp_dir.h"
#include "support/wheel_scan.h"
#include "platform/mount_point.h"
#include "velarro/rom_folder_key.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Collects "copy://progress" payloads and lets a test wait for "finished".
class ProgressLog {
 public:
  explicit ProgressLog(ShellCore& core, std::function<void()> on_finished = {}) : core_(core) {
    id_ = core.events.subscribe([this, on_finished](const std::string& event, const std::string& payload) {
      if (event != "copy://progress") return;
      json j = json::parse(payload);
      if (j["kind"] == "finished" && on_finished) on_finished();
      std::lock_guard lock(lock_);
      events_.push_back(std::move(j));
      cv_.notify_all();
    });
  }
  ~ProgressLog() { core_.events.unsubscribe(id_); }

  std::size_t count() {
    std::lock_guard lock(lock_);
    return events_.size();
  }

  // The events of the next job, once its "finished" arrived.
  std::vector<json> wait_finished() {
    std::unique_lock lock(lock_);
    cv_.wait_for(lock, 60s, [&] { return finished_count() > taken_; });
    std::vector<json> job;
    std::size_t seen = 0;
    for (const auto& e : events_) {
      if (seen == taken_) job.push_back(e);
      if (e["kind"] == "finished") ++seen;
    }
    ++taken_;
    return job;
  }

 private:
  std::size_t finished_count() const {
    std::size_t n = 0;
    for (const auto& e : events_) n += e["kind"] == "finished";
    return n;
  }
  ShellCore& core_;
  std::uint64_t id_;
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<json> events_;
  std::size_t taken_ = 0;
};

struct CopyCommandFixture : ::testing::Test {
  std::shared_ptr<ShellCore> core = test::make_core();
  test::InstallationBuilder inst;
  fs::path dest = inst.base() / "out" / "build";
  ScanResult scan;
  Selection sel = [] {
    Selection s;
    s.schema = 2;
    s.destination = "ignored: the dest argument decides";
    s.global = SelGlobal::all(true);
    return s;
  }();

  AppState& state() { return *core->state.get<AppState>(); }
  void keep_scan() {
    auto kept = std::make_shared<ScanCache>();
    kept->result = scan;
    state().scan.with([&](KeptScan& slot) { slot = std::move(kept); });
  }
  void add_wheel(const std::string& name, std::vector<fs::path> roms = {}) {
    scan.wheels.push_back(test::wheel_scan(name, std::move(roms)));
  }
  void check(const std::string& name) { sel.wheels[name].checked = true; }
  test::CallResult start() {
    return test::call_command(core, "cmd_start_copy",
                              {{"selection", json::parse(selection_to_compact_json(sel))}, {"dest", dest.string()}});
  }
  bool slot_empty() {
    return state().job.with([](CancelFlag& f) { return f == nullptr; });
  }

  // Main menu A, B, C; wheels A (media and ROMs) and B (media); settings and front-end files.
  void small_installation() {
    inst.main_menu({"A", "B", "C"});
    inst.file("Velarro.ini", 3);
    inst.file("Settings_Android/Main Menu.xml");
    inst.file("Settings_Windows/Global.ini", 2);
    inst.frontend_file("Video/intro.mp4", 5);
    inst.main_menu_media_file("Themes/A.zip", 4);
    inst.main_menu_media_file("Themes/C.zip", 4);
    inst.media_file("A", "Video/a1.mp4", 100);
    inst.media_file("A", "Images/Wheel/a1.png", 50);
    inst.media_file("B", "Video/b1.mp4", 70);
    fs::path roms = inst.rom_folder(inst.base() / "roms/A", {{"a1.zip", 1000}, {"a2.zip", 2000}});
    scan.vl_root = inst.root();
    scan.settings_dirs = {"Settings_Android", "Settings_Windows"};
    add_wheel("A", {roms});
    add_wheel("B");
    add_wheel("C");
  }
};

std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) out.push_back(it->path().lexically_relative(root).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(CopyCommandFixture, NoScanFailsAndCreatesNothing) {
  auto r = start();
  ASSERT_TRUE(r.reply);
  EXPECT_FALSE(r.reply->ok);
  EXPECT_EQ(r.reply->value(), json::parse(R"({"kind":"other","message":"no scan in state"})"));
  EXPECT_FALSE(fs::exists(dest));
  auto cancel = test::call_command(core, "cmd_cancel_copy");
  EXPECT_EQ(cancel.reply->body, "null");
}

TEST_F(CopyCommandFixture, DestinationThatCannotBeAFolder) {
  small_installation();
  keep_scan();
  test::write_file(dest, "a file");
  auto r = start();
  EXPECT_FALSE(r.reply->ok);
  EXPECT_EQ(r.reply->value()["kind"], "invalid_destination");
  EXPECT_TRUE(r.reply->value()["reason"].get<std::string>().ends_with(")"));  // the system's text
  // Refused outright: an empty destination, and the source installation itself.
  dest = "";
  EXPECT_EQ(start().reply->value()["kind"], "invalid_destination");
  dest = inst.root();
  EXPECT_EQ(start().reply->value()["kind"], "invalid_destination");
  // A NUL would cut the path short: nothing is created at the shorter path either.
  dest = inst.base() / "out" / std::string("nul\0tail", 8);
  auto cut = start();
  EXPECT_EQ(cut.reply->value(), json({{"kind", "invalid_destination"}, {"reason", "the destination path holds a NUL character"}}));
  EXPECT_FALSE(fs::exists(inst.base() / "out" / "nul"));
  EXPECT_TRUE(slot_empty());
}

// A destination inside the source would write into the installation being read, and each rerun
// would walk the earlier copy and nest it again: refused before anything is created there,
// also when reached through a link. A sibling whose name only begins like the source is fine.
TEST_F(CopyCommandFixture, DestinationInsideTheSourceIsRefused) {
  small_installation();
  keep_scan();
  fs::create_directories(inst.base() / "links");
  fs::create_directory_symlink(inst.root(), inst.base() / "links" / "vl");
  for (const fs::path& inside : {inst.root() / "Media" / "A" / "copy", inst.root() / "out",
                                 inst.base() / "links" / "vl" / "out", inst.root() / "." / "x" / ".."}) {
    SCOPED_TRACE(inside.string());
    dest = inside;
    auto r = start();
    EXPECT_FALSE(r.reply->ok);
    EXPECT_EQ(r.reply->value()["kind"], "invalid_destination");
    EXPECT_FALSE(fs::exists(inst.root() / "Media" / "A" / "copy"));
    EXPECT_FALSE(fs::exists(inst.root() / "out"));
    EXPECT_FALSE(fs::exists(inst.root() / "x"));
    EXPECT_TRUE(slot_empty());
  }
  ProgressLog progress(*core);
  dest = inst.root().string() + "-copy";
  ASSERT_TRUE(start().reply->ok);
  progress.wait_finished();
  EXPECT_TRUE(fs::exists(dest / "Velarro.ini"));
}

TEST_F(CopyCommandFixture, FullBuildCopiesThePlannedTreeThenRerunSkipsAll) {
  small_installation();
  keep_scan();
  check("A");
  check("C");
  sel.options.min_main_menu_media = true;
  ProgressLog progress(*core);
  auto r = start();
  ASSERT_TRUE(r.reply && r.reply->ok) << r.reply->body;
  EXPECT_EQ(r.reply->body, "null");
  auto events = progress.wait_finished();

  const std::vector<std::string> expected = {
      "Databases/Main Menu/Main Menu.xml", "Media/A/Images/Wheel/a1.png", "Media/A/Video/a1.mp4",
      "Media/Frontend/Video/intro.mp4",    "Media/Main Menu/Themes/A.zip", "Media/Main Menu/Themes/C.zip",
      "ROMs/A/A/a1.zip",                   "ROMs/A/A/a2.zip",
      "Settings_Android/Main Menu.xml",    "Settings_Android/Main Menu_ref.xml",
      "Settings_Windows/Global.ini",       "Settings_Windows/Main Menu.xml",
      "Settings_Windows/Main Menu_ref.xml", "Velarro.ini"};
  auto copied = tree(dest);
  ASSERT_EQ(copied.size(), expected.size() + 1);  // and the copy log
  std::string log_name;
  for (const auto& f : copied)
    if (f.starts_with("Quorvel-")) log_name = f;
  std::erase(copied, log_name);
  EXPECT_EQ(copied, expected);
  EXPECT_EQ(test::read_file(dest / "Settings_Android/Main Menu.xml"), render_main_menu_xml({"A", "C"}));
  EXPECT_EQ(test::read_file(dest / "Settings_Windows/Main Menu.xml"), render_main_menu_xml({"A", "C"}));
  EXPECT_EQ(test::read_file(dest / "Settings_Android/Main Menu_ref.xml"), test::read_file(inst.main_menu_path()));
  EXPECT_EQ(test::read_file(dest / "ROMs/A/A/a2.zip"), test::read_file(inst.base() / "roms/A/a2.zip"));

  // Events: started first, one per file (12 copies and 2 generated files), finished last.
  ASSERT_EQ(events.size(), 1u + 14u + 1u);
  EXPECT_EQ(events.front()["kind"], "started");
  EXPECT_EQ(events.front()["total_files"], 12);
  EXPECT_EQ(events.back()["kind"], "finished");
  EXPECT_EQ(events.back()["copied_files"], 14);
  EXPECT_EQ(events.back()["skipped_files"], 0);
  EXPECT_EQ(events.back()["error_count"], 0);
  EXPECT_EQ(events.back()["cancelled"], false);
  EXPECT_EQ(events.back()["log_path"], (dest / log_name).string());
  for (std::size_t i = 1; i + 1 < events.size(); ++i) EXPECT_EQ(events[i]["kind"], "file");
  EXPECT_TRUE(slot_empty());

  // The log: the START line, then one COPY line per file; no trailing line feed.
  std::string log = test::read_file(dest / log_name);
  EXPECT_TRUE(log.starts_with(fmt::format("START files=12 bytes={}\n", events.front()["total_bytes"].get<std::uint64_t>())));
  EXPECT_FALSE(log.ends_with("\n"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 14);
  EXPECT_NE(log.find("\nCOPY " + (dest / "ROMs/A/A/a1.zip").string()), std::string::npos);

  // The same copy again: accepted after "finished", every file skipped.
  ASSERT_TRUE(start().reply->ok);
  auto again = progress.wait_finished();
  EXPECT_EQ(again.back()["skipped_files"], 12);
  EXPECT_EQ(again.back()["copied_files"], 2);  // the generated lists are always written
  for (const auto& e : again) {
    if (e["kind"] == "skipped") {
      EXPECT_EQ(e["reason"], "same_size");
    }
  }
  std::size_t skips = std::count_if(again.begin(), again.end(), [](const json& e) { return e["kind"] == "skipped"; });
  EXPECT_EQ(skips, 12u);
  // The source is only read.
  EXPECT_EQ(test::read_file(inst.at("Settings_Android/Main Menu.xml")).size(), 1u);
}

TEST_F(CopyCommandFixture, AddWheelsMergesTheDestinationsList) {
  small_installation();
  keep_scan();
  test::write_file(dest / "Settings_Android/Main Menu.xml", render_main_menu_xml({"C", "X"}));
  check("B");
  sel.options.add_wheels = true;
  ProgressLog progress(*core);
  ASSERT_TRUE(start().reply->ok);
  auto events = progress.wait_finished();
  EXPECT_EQ(events.back()["error_count"], 0);
  EXPECT_EQ(test::read_file(dest / "Settings_Android/Main Menu.xml"), render_main_menu_xml({"B", "C"}));
  EXPECT_EQ(test::read_file(dest / "Settings_Windows/Main Menu.xml"), render_main_menu_xml({"B"}));
  EXPECT_TRUE(fs::exists(dest / "Media/B/Video/b1.mp4"));
  EXPECT_FALSE(fs::exists(dest / "Velarro.ini"));
  EXPECT_FALSE(fs::exists(dest / "Media/Frontend"));
}

TEST_F(CopyCommandFixture, CancelMidJobAndOneJobAtATime) {
  small_installation();
  std::vector<test::FileEntry> many;
  for (int i = 0; i < 4000; ++i) many.push_back({fs::path(fmt::format("g{}.bin", i)), 64});
  fs::path roms = inst.rom_folder(inst.base() / "roms/B", many);
  scan.wheels[1].rom_paths = {roms};
  scan.wheels[1].rom_folder_keys = {velarro::rom_folder_key(roms, NameLookup{})};
  keep_scan();
  check("B");
  ProgressLog progress(*core);
  ASSERT_TRUE(start().reply->ok);
  auto second = start();
  EXPECT_EQ(second.reply->value(), json::parse(R"({"kind":"job_already_running"})"));
  EXPECT_EQ(test::call_command(core, "cmd_cancel_copy").reply->body, "null");
  EXPECT_EQ(test::call_command(core, "cmd_cancel_copy").reply->body, "null");
  auto events = progress.wait_finished();
  EXPECT_EQ(events.back()["cancelled"], true);
  EXPECT_LT(events.back()["copied_files"].get<int>(), events.front()["total_files"].get<int>());
  EXPECT_TRUE(slot_empty());

  // Accepted again after "finished"; this time it runs to the end.
  ASSERT_TRUE(start().reply->ok);
  auto rerun = progress.wait_finished();
  EXPECT_EQ(rerun.back()["cancelled"], false);
  EXPECT_EQ(rerun.back()["copied_files"].get<int>() + rerun.back()["skipped_files"].get<int>(),
            rerun.front()["total_files"].get<int>());
  EXPECT_EQ(std::distance(fs::directory_iterator(dest / "ROMs/B/B"), fs::directory_iterator()), 4000);
}

TEST_F(CopyCommandFixture, AJobThreadThatCannotStartFreesTheSlot) {
  small_installation();
  keep_scan();
  check("A");
  // As std::thread fails under a process limit: the body is dropped unrun.
  auto refuse = [](std::function<void()>) { return std::make_error_code(std::errc::resource_unavailable_try_again); };
  auto failed = run_start_copy(AppHandle(core), sel, dest.string(), state(), state().cancels.load(), refuse);
  ASSERT_FALSE(failed);
  auto* error = std::get_if<AppError>(&failed.error());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(*error, AppError::other("the copy job could not be started: Resource temporarily unavailable (os error 11)"));
  EXPECT_TRUE(slot_empty());

  // The next start is accepted and runs.
  ProgressLog progress(*core);
  ASSERT_TRUE(start().reply->ok);
  EXPECT_EQ(progress.wait_finished().back()["cancelled"], false);
}

// Workers refused by the system as under a process limit: with some started, they copy every
// file; with none, the job ends with that as its error in the events and the copy log, frees
// the slot, and the next job runs.
TEST_F(CopyCommandFixture, WorkersThatCannotStartEndTheJobWithAnError) {
  small_installation();
  keep_scan();
  check("A");
  struct RefusedWorkers : test::DiskBackedFiles {
    unsigned allowed;
    explicit RefusedWorkers(unsigned n) : allowed(n) {}
    mutable std::atomic<unsigned> started{0};
    std::expected<std::jthread, std::error_code> start_worker(std::function<void()> body) const override {
      if (started.fetch_add(1) >= allowed) return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
      return JobFiles::start_worker(std::move(body));
    }
  };
  ProgressLog progress(*core);
  const std::vector<std::string> rom_files = {"ROMs/A/A/a1.zip", "ROMs/A/A/a2.zip"};
  for (unsigned allowed : {0u, 1u}) {
    fs::remove_all(dest);
    fs::create_directories(dest);
    RefusedWorkers files(allowed);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    state().job.with([&](CancelFlag& slot) { slot = cancel; });
    CopyJobInput input{.app = AppHandle(core),
                       .plan = {{PlanItem::Copy{inst.base() / "roms/A/a1.zip", dest / rom_files[0], 1000}},
                                {PlanItem::Copy{inst.base() / "roms/A/a2.zip", dest / rom_files[1], 2000}}},
                       .device_roots = {inst.root(), dest},
                       .log_path = dest / "Quorvel-1.log",
                       .cancel = cancel,
                       .files = &files};
    std::thread(copy_supervisor, std::move(input)).join();
    auto events = progress.wait_finished();
    EXPECT_TRUE(slot_empty()) << allowed;
    const std::string log = test::read_file(dest / "Quorvel-1.log");
    if (allowed == 0) {
      const std::string text =
          "no copy worker could be started, so nothing was copied: Resource temporarily unavailable (os error 11)";
      EXPECT_EQ(events.back()["error_count"], 1);
      EXPECT_EQ(events.back()["copied_files"], 0);
      EXPECT_EQ(events.at(events.size() - 2), json({{"kind", "error"}, {"path", dest.string()}, {"error", text}}));
      EXPECT_NE(log.find("\nERR  " + dest.string() + " :: " + text), std::string::npos) << log;
      for (const auto& f : rom_files) EXPECT_FALSE(fs::exists(dest / f)) << f;
    } else {
      EXPECT_EQ(events.back()["error_count"], 0);
      EXPECT_EQ(events.back()["copied_files"], 2);
      for (const auto& f : rom_files) EXPECT_TRUE(fs::exists(dest / f)) << f;
    }
  }
  // The next job through the command runs as usual.
  ASSERT_TRUE(start().reply->ok);
  EXPECT_EQ(progress.wait_finished().back()["error_count"], 0);
}

// The reply does not wait for the plan: the job thread builds it, so a file that appears
// between the reply and the job's start is planned and copied, and the slot is taken from the
// reply on.
TEST_F(CopyCommandFixture, TheJobThreadPlansAfterTheReply) {
  small_installation();
  keep_scan();
  check("A");
  std::function<void()> held;
  auto hold = [&](std::function<void()> body) {
    held = std::move(body);
    return std::error_code{};
  };
  ProgressLog progress(*core);
  auto r = run_start_copy(AppHandle(core), sel, dest.string(), state(), state().cancels.load(), hold);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "null");
  ASSERT_TRUE(held);
  EXPECT_TRUE(fs::is_directory(dest));
  EXPECT_FALSE(slot_empty());
  EXPECT_EQ(start().reply->value(), json::parse(R"({"kind":"job_already_running"})"));
  EXPECT_EQ(progress.count(), 0u);

  test::write_file(inst.base() / "roms/A/a3.zip", "later");
  std::thread(held).join();
  auto events = progress.wait_finished();
  EXPECT_EQ(events.front()["kind"], "started");
  EXPECT_EQ(events.back()["error_count"], 0);
  EXPECT_EQ(events.back()["copied_files"], events.front()["total_files"]);
  EXPECT_EQ(test::read_file(dest / "ROMs/A/A/a3.zip"), "later");
  EXPECT_TRUE(slot_empty());
}

// A start runs apart while it prepares the destination, so a cancel can come between its call
// and its registration: the job it then registers is cancelled, as if the start had been
// answered first. A cancel before the call leaves a later start alone.
TEST_F(CopyCommandFixture, ACancelAfterTheCallOfAStartCancelsTheJobItRegisters) {
  small_installation();
  keep_scan();
  check("A");
  for (bool cancel_after_call : {true, false}) {
    std::function<void()> held;
    auto hold = [&](std::function<void()> body) {
      held = std::move(body);
      return std::error_code{};
    };
    ProgressLog progress(*core);
    std::uint64_t at_call = state().cancels.load();
    ASSERT_EQ(test::call_command(core, "cmd_cancel_copy").reply->body, "null");  // no job yet
    if (!cancel_after_call) at_call = state().cancels.load();
    ASSERT_TRUE(run_start_copy(AppHandle(core), sel, dest.string(), state(), at_call, hold)) << cancel_after_call;
    ASSERT_TRUE(held);
    std::thread(held).join();
    auto events = progress.wait_finished();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["cancelled"], cancel_after_call);
    EXPECT_TRUE(slot_empty());
  }
}

TEST_F(CopyCommandFixture, DriveThatStaysAwayAbortsAndTheRerunCompletes) {
  small_installation();
  keep_scan();
  check("A");
  // The job thread run directly, with a drive that fails and never answers again.
  test::FaultyFiles files;
  files.fail_copy("a1.zip", EIO, 1);
  files.vanish(-1);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  state().job.with([&](CancelFlag& slot) { slot = cancel; });
  bool slot_empty_at_finish = false;
  ProgressLog progress(*core, [&] { slot_empty_at_finish = slot_empty(); });

  fs::create_directories(dest);
  CopyJobInput input{.app = AppHandle(core),
                     .plan = {{PlanItem::Copy{inst.base() / "roms/A/a1.zip", dest / "ROMs/A/A/a1.zip", 1000}},
                              {PlanItem::Copy{inst.base() / "roms/A/a2.zip", dest / "ROMs/A/A/a2.zip", 2000}}},
                     .device_roots = {inst.root(), dest},
                     .log_path = dest / "Quorvel-1.log",
                     .cancel = cancel,
                     .policy = {.timeout = 30ms, .poll_interval = 2ms, .max_waits_per_file = 4},
                     .files = &files};
  std::thread(copy_supervisor, std::move(input)).join();
  auto events = progress.wait_finished();
  EXPECT_TRUE(slot_empty_at_finish);
  EXPECT_EQ(events.back()["cancelled"], true);
  EXPECT_GE(events.back()["error_count"], 1);
  const std::string text =
      "device offline: io: Input/output error (os error 5) (waited 0s without it returning; run aborted — re-run the "
      "copy to resume, already-copied files are skipped)";
  std::string log = test::read_file(dest / "Quorvel-1.log");
  EXPECT_NE(log.find("\nWAIT " + (dest / "ROMs/A/A/a1.zip").string() + " :: device not ready for 0s"), std::string::npos);
  EXPECT_NE(log.find("\nERR  " + (dest / "ROMs/A/A/a1.zip").string() + " :: " + text), std::string::npos);
  EXPECT_FALSE(fs::exists(dest / "ROMs/A/A/a1.zip"));

  // The rerun through the command finishes the copy.
  ASSERT_TRUE(start().reply->ok);
  auto rerun = progress.wait_finished();
  EXPECT_EQ(rerun.back()["error_count"], 0);
  EXPECT_EQ(test::read_file(dest / "ROMs/A/A/a1.zip"), test::read_file(inst.base() / "roms/A/a1.zip"));
}

TEST(CopyLogName, WholeSecondsSince1970) {
  EXPECT_EQ(copy_log_name(1700000000), "Quorvel-1700000000.log");
  EXPECT_EQ(copy_log_name(-5), "Quorvel-0.log");
}

}  // namespace
}  // namespace quorvel

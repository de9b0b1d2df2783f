// The task commands and the selection sizes through the dispatcher, as a host calls them:
// replies, "scan://progress" events on the shell's bus, and the exchange of the kept scan.
#include <gtest/gtest.h>

#include <mutex>

#include "commands/app_state.h"
#include "commands/selection_sizes.h"
#include "scan/scan_source.h"
#include "support/selection_args.h"
#include "support/command_call.h"
#include "support/installation_builder.h"
#include "support/temp_dir.h"
#include "support/scan_test_support.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The wheels checked, every switch of the page off (no global switches).
json selection_checking(const std::vector<std::string>& wheels) {
  // The result is the value placed under "selection" in the args of cmd_compute_selection_sizes;
  // the named wheels are checked and every other wheel stays unchecked.
  return test::selection_arg(test::checked_selection(wheels, SelGlobal::all(false)));
}

// Each test gets a fresh installation with wheels A and B. A has three media files of 100, 10 and
// 1 bytes. Both wheels use one ROM folder holding 40 + 2 + 3 = 45 bytes. The fixture also keeps
// every event published on the core's bus.
class ScanCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // TMPDIR is pointed at a folder owned by this test and restored in TearDown, so the changed
    // process environment does not reach later tests.
    if (const char* old = std::getenv("TMPDIR")) saved_tmp_ = old;
    ::setenv("TMPDIR", log_dir_.path().c_str(), 1);
    b_.main_menu({"A", "B"});
    b_.media_file("A", "Video/a.mp4", 100);
    b_.media_file("A", "Video/Other/x.mp4", 10);
    b_.media_file("A", "Genre", 1);
    // The folder holds 40 + 2 + 3 = 45 bytes. The "set/x" file sits in a subfolder, so listings
    // show it as a dir entry.
    roms_ = b_.rom_folder(b_.base() / "roms", {{"a.zip", 40}, {"B.zip", 2}, {"set/x", 3}});
    // Only A names the "zip" extension. Both wheels point at the same ROM folder, which is why the
    // sizes report B's ROMs as shared with A.
    b_.settings_ini("Settings", "A", roms_.string(), "zip");
    b_.settings_ini("Settings", "B", roms_.string());
    // The callback takes mutex_ because events() copies the list from the test thread while the
    // callback may be appending.
    sub_ = core_->events.subscribe([this](const std::string& event, const std::string& payload) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(event, payload);
    });
  }
  void TearDown() override {
    // The callback captures this, so it must be removed before mutex_ and events_ are destroyed
    // with the fixture.
    core_->events.unsubscribe(sub_);
    if (saved_tmp_) ::setenv("TMPDIR", saved_tmp_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  // Returns a copy taken under the lock, so callers can iterate without holding mutex_.
  std::vector<std::pair<std::string, std::string>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  test::TempDir log_dir_;
  std::optional<std::string> saved_tmp_;
  test::InstallationBuilder b_;
  fs::path roms_;
  std::shared_ptr<ShellCore> core_ = test::make_core();
  // The id returned by subscribe; TearDown needs it to remove the callback.
  std::uint64_t sub_ = 0;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
};

TEST_F(ScanCommands, ScanRepliesKeepsTheScanAndEmitsProgress) {
  auto before = test::call_command(core_, "cmd_compute_selection_sizes", {{"args", {{"selection", selection_checking({"A"})}}}});
  ASSERT_TRUE(before.reply);
  // With no scan kept yet, the sizes command replies with an error value instead of computing from
  // nothing.
  EXPECT_FALSE(before.reply->ok);
  EXPECT_EQ(before.reply->value(), json({{"kind", "other"}, {"message", "scan must be run before compute_selection_sizes"}}));

  auto scan = test::call_command(core_, "cmd_scan_source", {{"source", b_.root().string()}});
  ASSERT_TRUE(scan.reply);
  ASSERT_TRUE(scan.reply->ok) << scan.reply->body;
  json result = scan.reply->value();
  EXPECT_EQ(result["vl_root"], fs::canonical(b_.root()).string());
  ASSERT_EQ(result["wheels"].size(), 2u);
  // 111 = 100 + 10 + 1 counts every media file of A. The minimum, 101, leaves out the 10-byte file
  // under Video/Other.
  EXPECT_EQ(result["wheels"][0]["media_size_full"], 111);
  EXPECT_EQ(result["wheels"][0]["media_size_min"], 101);
  // The second wheel, B, is given the whole shared folder: 40 + 2 + 3 = 45.
  EXPECT_EQ(result["wheels"][1]["rom_size_full"], 45);

  std::vector<std::string> payloads;
  for (const auto& [event, payload] : events()) {
    EXPECT_EQ(event, "scan://progress");
    payloads.push_back(payload);
  }
  // The exact sequence is one "started" event with the wheel count, one "wheel" event per wheel in
  // menu order, then "done".
  EXPECT_EQ(payloads, (std::vector<std::string>{R"({"kind":"started","total_wheels":2})",
                                                R"({"kind":"wheel","index":0,"total":2,"name":"A"})",
                                                R"({"kind":"wheel","index":1,"total":2,"name":"B"})", R"({"kind":"done"})"}));

  // Loose files of a media folder have no index entry and are not sized.
  auto sizes = test::call_command(core_, "cmd_compute_selection_sizes", {{"args", {{"selection", selection_checking({"A", "B"})}}}});
  ASSERT_TRUE(sizes.reply);
  ASSERT_TRUE(sizes.reply->ok) << sizes.reply->body;
  // A counts its 100 + 10 bytes of Video media and all 45 ROM bytes. B claims the same folder, so
  // its 45 bytes are reported under rom_shared and left out of the total. This gives 110 + 45 =
  // 155.
  EXPECT_EQ(sizes.reply->body,
            R"({"total":155,"per_wheel":{"A":{"media":110,"rom":45,"rom_shared":0,"rom_shared_with":null},)"
            R"("B":{"media":0,"rom":0,"rom_shared":45,"rom_shared_with":"A"}}})");

  // A second scan replaces the kept one.
  b_.main_menu({"B"});
  // Rescanning with only B in the menu replaces the kept scan. A, though still checked in the
  // selection, then has no wheel to size.
  auto again = test::call_command(core_, "cmd_scan_source", {{"source", b_.root().string()}});
  ASSERT_TRUE(again.reply && again.reply->ok);
  auto resized = test::call_command(core_, "cmd_compute_selection_sizes", {{"args", {{"selection", selection_checking({"A", "B"})}}}});
  ASSERT_TRUE(resized.reply && resized.reply->ok);
  // B is now the only wheel using the folder, so its 45 ROM bytes count as its own and nothing is
  // shared.
  EXPECT_EQ(resized.reply->body, R"({"total":45,"per_wheel":{"B":{"media":0,"rom":45,"rom_shared":0,"rom_shared_with":null}}})");
}

TEST_F(ScanCommands, FailedScanKeepsThePreviousOne) {
  // The first scan succeeds and is kept before the main menu file is removed.
  ASSERT_TRUE(test::call_command(core_, "cmd_scan_source", {{"source", b_.root().string()}}).reply->ok);
  fs::remove(b_.main_menu_path());
  std::size_t events_before = events().size();
  auto failed = test::call_command(core_, "cmd_scan_source", {{"source", b_.root().string()}});
  ASSERT_TRUE(failed.reply);
  EXPECT_FALSE(failed.reply->ok);
  json error = failed.reply->value();
  EXPECT_EQ(error["kind"], "parse");
  EXPECT_EQ(error["message"], "io: No such file or directory (os error 2)");
  // The failing scan publishes nothing, not even a "started" event.
  EXPECT_EQ(events().size(), events_before);
  auto state = core_->state.get<AppState>();
  // The kept scan still lists both wheels from the first scan, so a failed scan does not overwrite
  // it.
  auto kept = state->scan.with([](const KeptScan& s) { return s->wheel_names; });
  EXPECT_EQ(kept, (std::vector<std::string>{"A", "B"}));
}

// The system would take the text before a NUL: such a path names no folder, so nothing is read
// at the shorter path, and the kept scan stays.
TEST_F(ScanCommands, ANulInAnyPathNamesNoFolder) {
  const std::string root = b_.root().string();
  // The explicit length of 3 keeps the NUL and the "/x" after it inside the string.
  const std::string cut = root + std::string("\0/x", 3);
  auto scan = test::call_command(core_, "cmd_scan_source", {{"source", cut}});
  // The reason quotes the whole path, NUL included.
  EXPECT_EQ(scan.reply->value(), json({{"kind", "invalid_source"}, {"reason", "not a directory: " + cut}}));
  EXPECT_TRUE(events().empty());
  // The fixture starts with no kept scan, and this rejected source leaves the slot empty.
  EXPECT_FALSE(core_->state.get<AppState>()->scan.with([](const KeptScan& s) { return s != nullptr; }));

  const std::string nul("\0", 1);
  struct Case {
    const char* what;
    json args;
  } media[] = {
      {"source", {{"source", cut}, {"wheel", "A"}}},
      {"wheel", {{"source", root}, {"wheel", "A" + nul + "x"}}},
      {"sub path", {{"source", root}, {"wheel", "A"}, {"subPath", nul + "Video"}}},
  };
  // Each listing with a NUL in the source, the wheel or the subPath replies "[]" rather than an
  // error value.
  for (const auto& c : media)
    EXPECT_EQ(test::call_command(core_, "cmd_list_media_tree", c.args).reply->body, "[]") << c.what;
  // The ROM listing also answers with no sources, whether the NUL sits in the source path or at
  // the end of the wheel name.
  for (const auto& args : {json{{"source", cut}, {"wheel", "A"}}, json{{"source", root}, {"wheel", "A" + nul}}})
    EXPECT_EQ(test::call_command(core_, "cmd_list_rom_entities", args).reply->body, R"({"sources":[]})") << args;
}

TEST_F(ScanCommands, MediaTreeWithSubPathAbsentNullOrText) {
  std::string source = b_.root().string();
  auto absent = test::call_command(core_, "cmd_list_media_tree", {{"source", source}, {"wheel", "A"}});
  // An explicit JSON null for subPath must behave like leaving the member out.
  auto null = test::call_command(core_, "cmd_list_media_tree", {{"source", source}, {"wheel", "A"}, {"subPath", nullptr}});
  ASSERT_TRUE(absent.reply && null.reply);
  // The Video folder holds 110 bytes in two files, but its filtered_size is 100 because the
  // 10-byte file under Video/Other is filtered out.
  EXPECT_EQ(absent.reply->body,
            R"([{"name":"Genre","is_dir":false,"size":1,"in_min":true,"has_children":false,"filtered_size":1,"total_files":1},)"
            R"({"name":"Video","is_dir":true,"size":110,"in_min":true,"has_children":true,"filtered_size":100,"total_files":2}])");
  EXPECT_EQ(null.reply->body, absent.reply->body);
  auto sub = test::call_command(core_, "cmd_list_media_tree", {{"source", source}, {"wheel", "A"}, {"subPath", "Video"}});
  ASSERT_TRUE(sub.reply && sub.reply->ok);
  // The two children of Video are a.mp4 and the Other folder.
  EXPECT_EQ(sub.reply->value().size(), 2u);
  // An unknown wheel gives an empty listing, not an error.
  auto none = test::call_command(core_, "cmd_list_media_tree", {{"source", source}, {"wheel", "Nope"}});
  EXPECT_EQ(none.reply->body, "[]");
}

TEST_F(ScanCommands, RomEntitiesListTheResolvedFolder) {
  auto r = test::call_command(core_, "cmd_list_rom_entities", {{"source", b_.root().string()}, {"wheel", "A"}});
  ASSERT_TRUE(r.reply && r.reply->ok);
  std::string root = fs::canonical(roms_).string();
  // The folder key is the same text as the canonical root path.
  const std::string& key = root;
  // a.zip comes before B.zip, so the entities are not in byte order of their names. The set folder
  // reports its 3 bytes and 1 file.
  EXPECT_EQ(r.reply->value(), json::parse(R"({"sources":[{"root_path":")" + root + R"(","folder_key":")" + key +
                                          R"(","rom_ext":"zip","entities":[)"
                                          R"({"kind":"file","name":"a.zip","size":40,"matches_rom_ext":true},)"
                                          R"({"kind":"file","name":"B.zip","size":2,"matches_rom_ext":true},)"
                                          R"({"kind":"dir","name":"set","size":3,"file_count":1}]}]})"));
  auto none = test::call_command(core_, "cmd_list_rom_entities", {{"source", b_.root().string()}, {"wheel", "Z"}});
  EXPECT_EQ(none.reply->body, R"({"sources":[]})");
}

TEST_F(ScanCommands, StemMatchesOfTheScanGiveTheSameSizesAsReadingEveryName) {
  b_.media_file("A", "Video/a.mp4", 100);      // stem a: borne by a.zip
  b_.media_file("A", "Video/b.mp4", 50);       // stem b: borne by B.zip
  b_.media_file("A", "Video/set.mp4", 7);      // stem set: borne by the folder set
  b_.media_file("A", "Images/Wheel/q.png", 9); // stem q: borne by nothing
  test::RecordingSink sink;
  // scan_source is called directly, with no command and no kept scan, so the stem index can be
  // inspected and altered.
  auto cache = scan_source(b_.root(), sink);
  ASSERT_TRUE(cache);
  ASSERT_EQ(cache->wheel_index.at("A").media_stems_in_rom.size(), 1u);
  // The copy has every stem index cleared. compute_selection_sizes must then get the same result
  // by reading every name.
  ScanCache without = *cache;
  for (auto& [name, index] : without.wheel_index) index.media_stems_in_rom.clear();

  Selection sel;
  sel.wheels["A"].checked = true;
  sel.wheels["B"].checked = true;
  // With this option, media only count when a ROM entry bears their stem.
  sel.options.only_media_with_roms = true;
  SelectionSizes with_matches = compute_selection_sizes(sel, *cache);
  EXPECT_EQ(with_matches, compute_selection_sizes(sel, without));
  // This is 167 bytes, and neither the Genre byte nor q.png is counted.
  EXPECT_EQ(with_matches.per_wheel.at("A").media, 100u + 10 + 50 + 7);  // q's 9 bytes are taken off

  // With A's folder defaulting to off and only a.zip on, b.mp4 (50) and set.mp4 (7) lose their
  // bearers. Only 100 + 10 remain.
  sel.rom_folder_sel[cache->wheel_index.at("A").rom_folder_keys[0]] = RomFolderSel{false, {{"a.zip", true}}};
  EXPECT_EQ(compute_selection_sizes(sel, *cache).per_wheel.at("A").media, 100u + 10);
}

}  // namespace
}  // namespace quorvel

// The scan, the listings, the selection sizes and the copy job checked from outside: a
// generated installation, `quorvel --serve` as a process, calls on "/ipc" and the events of
// "/events". Every expected value is worked out here from the files the test wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/installation_builder.h"
#include "support/selection_args.h"
#include "support/serve_client.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// Resolves symlinks and relative parts, so expected paths match the canonical paths the host
// reports; fs::canonical throws if the path does not exist.
std::string canonical_text(const fs::path& p) { return fs::canonical(p).string(); }

// What a page sends, through the product's own writer: the global switches all on.
struct SelectionCase {
  // Wheel names to tick, in the order given.
  std::vector<std::string> checked;
  bool min_wheel_media = false;
  bool min_main_menu_media = false;
  bool add_wheels = false;
  // Per-folder ROM choices, keyed by the folder key that key() yields: the canonical text of the
  // ROM folder.
  std::map<std::string, RomFolderSel> rom_folder_sel{};
};

// Builds a Selection from the ticked names, copies the three option switches and the ROM-folder
// choices onto it, and converts it to the JSON argument a call takes.
json selection(const SelectionCase& spec) {
  Selection sel = test::checked_selection(spec.checked);
  // cmd_start_copy takes its destination from its own "dest" argument, so this field only has to
  // be present.
  sel.destination = "not used: the dest argument decides";
  sel.options.min_wheel_media = spec.min_wheel_media;
  sel.options.min_main_menu_media = spec.min_main_menu_media;
  sel.options.add_wheels = spec.add_wheels;
  sel.rom_folder_sel = spec.rom_folder_sel;
  return test::selection_arg(sel);
}

// Writes a main-menu XML with one game element per name, in the given order. For example,
// {"Alpha", "Gamma"} gives the header, two game lines and the closing tag. It serves both as the
// expected content of generated lists and as a seed for the destination's list.
std::string menu_text(const std::vector<std::string>& names) {
  std::string text = "<?xml version=\"1.0\" standalone=\"yes\"?>\n<menu>\n";
  for (const auto& n : names) text += "  <game name=\"" + n + "\"/>\n";
  return text + "</menu>\n";
}

// Regular files below `root`, relative, sorted.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) out.push_back(it->path().lexically_relative(root).string());
  // Sorting makes the comparison independent of the order the directory walk returns entries in.
  std::sort(out.begin(), out.end());
  return out;
}

// Splits on each line feed and always keeps what follows the last one. So "a\nb\n" gives {"a",
// "b", ""} and "a\nb" gives {"a", "b"}, and empty text gives {""}. The scan-log check relies on
// the trailing empty string, and the copy-log check relies on its absence.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t eol; (eol = text.find('\n', from)) != std::string::npos; from = eol + 1)
    out.push_back(text.substr(from, eol - from));
  out.push_back(text.substr(from));
  return out;
}

// Counts the events whose "kind" field equals the given kind.
std::size_t count_kind(const std::vector<json>& events, const std::string& kind) {
  return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const json& e) { return e["kind"] == kind; }));
}

// Wheels Alpha (media, a theme naming artwork 1 and 3, ROMs from its settings), Beta (media,
// Alpha's ROM folder), Gamma (ROMs found only through the pattern that Alpha's folder teaches)
// and Delta (nothing at all), with settings, databases and the front-end's own media.
class HostChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    // The main menu's order fixes the wheel indexes in the scan events and the order of the scan
    // result's "wheels".
    inst.main_menu({"Alpha", "Beta", "Gamma", "Delta"});
    // Root-level settings file. The full build copies it, and the add-wheels build leaves it out.
    inst.file("Velarro.ini", 3);
    inst.file("Settings_Android/Main Menu.xml", 9);
    // Only Alpha's index file appears in the Alpha-and-Gamma build; Beta's is not copied.
    inst.file("Settings_Android/wheel_indexes/wheel_index_alpha.bin", 4);
    inst.file("Settings_Android/wheel_indexes/wheel_index_beta.bin", 4);
    // A file in a subfolder of a settings folder; none of the copy tests expects it in the
    // destination.
    inst.file("Settings_Android/Sub/x.ini", 2);
    inst.file("Settings_Windows/Global.ini", 2);
    inst.file("Databases/Alpha/Alpha.xml", 11);
    inst.file("Databases/Beta/Beta.xml", 12);
    // Front-end media: 5 + 6 = 11 bytes, which is the expected "frontend_size".
    inst.frontend_file("Video/intro.mp4", 5);
    inst.frontend_file("Video/other.mp4", 6);
    // Main-menu media: 4 + 4 + 6 + 2 + 1 = 17 bytes, which is the expected "main_menu_size".
    inst.main_menu_media_file("Themes/Alpha.zip", 4);
    inst.main_menu_media_file("Themes/Beta.zip", 4);
    inst.main_menu_media_file("Video/Gamma.mp4", 6);
    inst.main_menu_media_file("Images/Wheel/Alpha.png", 2);
    inst.main_menu_media_file("Sound/click.wav", 1);

    // Alpha's media without the theme: 100 + 10 + 30 + 7 + 5 + 3 = 155 bytes in 6 files. The theme
    // makes it 7 files.
    inst.media_file("Alpha", "Video/alpha.mp4", 100);
    inst.media_file("Alpha", "Video/Other/x.mp4", 10);
    inst.media_file("Alpha", "Images/Wheel/Alpha.png", 30);
    inst.media_file("Alpha", "Images/Artwork1/a.png", 7);
    inst.media_file("Alpha", "Images/Artwork2/b.png", 5);
    inst.media_file("Alpha", "readme.txt", 3);
    // The zip's size is read back from disk, since the test does not fix it. Its theme names
    // artwork 1 and 3, which gives Alpha's "artwork_refs" of [1, 3].
    theme_size = fs::file_size(inst.theme_zip("Alpha", "<theme><artwork1/><artwork3 x=\"1\"/></theme>"));
    // Beta's only media file: 70 bytes, both full and minimal.
    inst.media_file("Beta", "Video/beta.mp4", 70);

    // Alpha's ROM folder: 1000 + 500 + 20 + 30 = 1550 bytes in 4 files, two of them in the "set"
    // subfolder.
    alpha_roms = inst.rom_folder(inst.base() / "Emu/Alpha/roms",
                                 {{"alpha1.zip", 1000}, {"alpha2.7z", 500}, {"set/part1.bin", 20}, {"set/part2.bin", 30}});
    // Gamma's folder is placed at the same relative spot as Alpha's with the wheel name swapped,
    // and no settings file names it.
    gamma_roms = inst.rom_folder(inst.base() / "Emu/Gamma/roms", {{"gamma.zip", 40}});
    // Alpha's settings name its ROM folder and the extensions "zip|7z", so its "rom_source" is
    // "SystemIni".
    inst.settings_ini("Settings", "Alpha", alpha_roms.string(), "zip|7z");
    // Beta's settings name the same folder with no extensions, so its "rom_ext" is empty and the
    // folder is shared with Alpha.
    inst.settings_ini("Settings", "Beta", alpha_roms.string());
  }
  // The event stream and the client are dropped before the process is signalled. The stop runs
  // only when start_serve produced a pid, and it expects exit status 0.
  void TearDown() override {
    events.reset();
    host.reset();
    if (served.pid > 0) {
      EXPECT_EQ(test::stop(served, SIGTERM), 0);
    }
  }

  // Starts the host with its own temporary folder (the scan log goes there).
  void serve() {
    // Points both the temporary folder and APPDATA at a folder of this test's own, so the scan log
    // and any profiles stay apart from other runs.
    served = test::start_serve(QUORVEL_BINARY, {"TMPDIR=" + private_tmp.path().string(),
                                                "APPDATA=" + private_tmp.path().string()});
    // A port of 0 means no ready line was read; the line received is printed to help diagnose.
    ASSERT_GT(served.port, 0) << served.line;
    // The client and the event stream both use the port and token taken from the ready line.
    host.emplace(served.port, served.token);
    events.emplace(served.port, served.token);
    // The stream is opened before any call, so no event of a later scan or copy can be missed.
    ASSERT_TRUE(events->open());
  }

  // Sends the root as the builder made it, not canonicalised; the reply's "vl_root" is the
  // canonical form.
  test::HostReply scan() { return host->call("cmd_scan_source", {{"source", inst.root().string()}}); }

  // Starts a copy and returns its events once "finished" has come.
  std::vector<json> copy(const SelectionCase& spec) {
    // Counts the copy events already received, so events of an earlier job in the same test are
    // not mixed into this one's.
    const std::size_t before = events->named("copy://progress").size();
    auto r = host->call("cmd_start_copy", {{"selection", selection(spec)}, {"dest", dest.string()}});
    EXPECT_TRUE(r.ok) << r.body;
    // The start call answers only null, and the job's progress and outcome are read from the
    // events.
    EXPECT_EQ(r.body, "null");
    return job_events(before);
  }

  // The copy events after the first `before`, up to and including the next "finished".
  std::vector<json> job_events(std::size_t before) {
    // Waits for a "finished" copy event past the first `before` copy events. seen counts only copy
    // events, so scan events do not shift the index. With before = 2, the third copy event (seen
    // 2) is the first one examined.
    events->wait_until([&](const std::vector<test::HostEvent>& all) {
      std::size_t seen = 0;
      for (const auto& e : all)
        if (e.name == "copy://progress" && seen++ >= before && e.data["kind"] == "finished") return true;
      return false;
    });
    auto all = events->named("copy://progress");
    // The std::min keeps the start iterator inside the vector even if fewer events than `before`
    // are present.
    std::vector<json> job(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
    return job;
  }

  // Folder keys are the canonical path text. This is how "rom_folder_keys" and the map in
  // rom_folder_sel are keyed.
  std::string key(const fs::path& folder) const { return canonical_text(folder); }
  // 155 + theme_size: every file below Media/Alpha.
  std::uint64_t alpha_media_full() const { return 100 + 10 + 30 + 7 + 5 + 3 + theme_size; }
  // 100 + 30 + 7 + theme_size = 137 + theme_size. Besides Artwork2's 5 bytes, the minimal set also
  // drops Video/Other's 10 bytes and the loose readme.txt's 3 bytes.
  std::uint64_t alpha_media_min() const { return 100 + 30 + 7 + theme_size; }  // artwork 1 kept, 2 left out

  // The members are built in declaration order, and dest uses inst.base(), so inst must stay
  // declared before dest.
  test::TempDir private_tmp;
  test::InstallationBuilder inst;
  fs::path dest = inst.base() / "out" / "build";
  fs::path alpha_roms, gamma_roms;
  std::uint64_t theme_size = 0;
  test::Served served;
  // host and events are empty until serve() has a port and token to give them.
  std::optional<test::HostClient> host;
  std::optional<test::EventStream> events;
};

TEST_F(HostChecks, ScanAnswersTheExactResultWithItsEventsAndLog) {
  ASSERT_NO_FATAL_FAILURE(serve());
  auto r = scan();
  ASSERT_TRUE(r.ok) << r.body;

  const std::string root = canonical_text(inst.root());
  const std::string alpha_path = canonical_text(alpha_roms), gamma_path = canonical_text(gamma_roms);
  // Builds one expected wheel with its keys in the host's order. ordered_json keeps insertion
  // order, and the check compares dumped text.
  auto wheel = [](const std::string& name, bool media, std::uint64_t full, std::uint64_t min, ordered_json roms,
                  ordered_json keys, std::uint64_t rom_size, const std::string& ext, const std::string& source,
                  ordered_json artwork) {
    return ordered_json{{"name", name},
                        {"in_main_menu", true},
                        {"has_media_folder", media},
                        {"media_size_full", full},
                        {"media_size_min", min},
                        {"rom_paths", roms},
                        {"rom_folder_keys", keys},
                        {"rom_size_full", rom_size},
                        {"rom_ext", ext},
                        {"rom_source", source},
                        {"artwork_refs", artwork}};
  };
  using list = ordered_json;
  const auto none = list::array();
  // Wheels with no theme of their own in their media folder report all four artwork numbers.
  const auto all_artwork = list::array({1, 2, 3, 4});
  // "settings_dirs" includes "Settings" because settings_ini wrote Settings/Alpha.ini and
  // Settings/Beta.ini. Delta, with neither settings nor a folder at the learned spot, gets source
  // "None" and the only warning.
  ordered_json expected{
      {"vl_root", root},
      {"wheels",
       list::array(
           {wheel("Alpha", true, alpha_media_full(), alpha_media_min(), list::array({alpha_path}),
                  list::array({key(alpha_roms)}), 1550, "zip|7z", "SystemIni", list::array({1, 3})),
            // Beta's ROM folder is Alpha's: its total counts again.
            wheel("Beta", true, 70, 70, list::array({alpha_path}), list::array({key(alpha_roms)}), 1550, "", "SystemIni",
                  all_artwork),
            wheel("Gamma", false, 0, 0, list::array({gamma_path}), list::array({key(gamma_roms)}), 40, "",
                  "LearnedPattern", all_artwork),
            wheel("Delta", false, 0, 0, none, none, 0, "", "None", all_artwork)})},
      {"frontend_size", 11},
      {"main_menu_size", 17},
      {"settings_dirs", list::array({"Settings", "Settings_Android", "Settings_Windows"})},
      {"rom_resolver_warnings",
       list::array({"Delta: no ROM path resolved (no [exe info] rompath, no RocketLauncher entry)"})}};
  // Comparing dumped text means key order, number forms and array order must all match exactly.
  EXPECT_EQ(r.body, expected.dump());

  // n + 2 progress events, in order.
  auto progress = events->wait_until([](const std::vector<test::HostEvent>& all) { return all.size() >= 6; });
  std::vector<std::string> payloads;
  for (const auto& e : progress) {
    EXPECT_EQ(e.name, "scan://progress");
    payloads.push_back(e.text);
  }
  EXPECT_EQ(payloads, (std::vector<std::string>{
                          R"({"kind":"started","total_wheels":4})", R"({"kind":"wheel","index":0,"total":4,"name":"Alpha"})",
                          R"({"kind":"wheel","index":1,"total":4,"name":"Beta"})",
                          R"({"kind":"wheel","index":2,"total":4,"name":"Gamma"})",
                          R"({"kind":"wheel","index":3,"total":4,"name":"Delta"})", R"({"kind":"done"})"}));

  // The scan log in the host's temporary folder: every step, each line stamped.
  const fs::path log = private_tmp / "Quorvel-scan.log";
  const std::string full = std::to_string(alpha_media_full());
  // Gamma and Delta have no media folder and so get no walking lines. Beta's ROM root is not
  // walked again but reported as shared. The media folder in the log is written with a backslash
  // whatever the platform.
  const std::vector<std::string> steps = {
      "scan begin: " + inst.root().string(),
      "log file: " + log.string(),
      "canonical: " + root,
      "parsing Main Menu.xml: " + (fs::path(root) / "Databases" / "Main Menu" / "Main Menu.xml").string(),
      "parsed 4 wheels from Main Menu.xml",
      "walking Media/Frontend",
      "Media/Frontend = 11 bytes",
      "walking Media/Main Menu",
      "Media/Main Menu = 17 bytes",
      R"(settings dirs present: ["Settings", "Settings_Android", "Settings_Windows"])",
      "wheel 1/4: Alpha — start",
      "  walking Media\\Alpha",
      "  Media\\Alpha = " + full + " bytes / 7 files",
      "  resolved 1 ROM path(s) for Alpha: [\"" + alpha_path + "\"]",
      "  walking ROM root: " + alpha_path,
      "  ROM root " + alpha_path + " = 1550 bytes / 4 files",
      "wheel 1/4: Alpha — done (media " + full + "B, rom 1550B)",
      "wheel 2/4: Beta — start",
      "  walking Media\\Beta",
      "  Media\\Beta = 70 bytes / 1 files",
      "  resolved 1 ROM path(s) for Beta: [\"" + alpha_path + "\"]",
      "  ROM root already scanned (shared): " + alpha_path,
      "wheel 2/4: Beta — done (media 70B, rom 1550B)",
      "wheel 3/4: Gamma — start",
      "  resolved 1 ROM path(s) for Gamma: [\"" + gamma_path + "\"]",
      "  walking ROM root: " + gamma_path,
      "  ROM root " + gamma_path + " = 40 bytes / 1 files",
      "wheel 3/4: Gamma — done (media 0B, rom 40B)",
      "wheel 4/4: Delta — start",
      "wheel 4/4: Delta — done (media 0B, rom 0B)",
      "all wheels processed; 1 warnings",
      "scan done — returning to command"};
  // The log file name, Quorvel-scan.log, is fixed, and it sits in the TMPDIR handed to the host.
  auto lines = split_lines(test::read_file(log));
  // The last split element is empty only if the text ends with a line feed.
  ASSERT_EQ(lines.back(), "");  // every line ends with a line feed
  lines.pop_back();
  std::vector<std::string> messages;
  // "[", the seconds with three decimals right-aligned in 12 characters, "s] ", the message.
  const std::regex stamp(R"(\[( *\d+\.\d{3})s\] (.*))");
  for (const auto& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, stamp)) << line;
    // At least 12 characters, because the seconds are padded to 12 and longer values simply grow.
    EXPECT_GE(m[1].length(), 12) << line;
    messages.push_back(m[2]);
  }
  EXPECT_EQ(messages, steps);
}

TEST_F(HostChecks, ListingsAndSelectionSizesFollowTheKeptScan) {
  ASSERT_NO_FATAL_FAILURE(serve());
  // Sizes need a scan first.
  auto early = host->call("cmd_compute_selection_sizes", {{"args", {{"selection", selection({{"Alpha"}})}}}});
  EXPECT_FALSE(early.ok);
  EXPECT_EQ(early.body, R"({"kind":"other","message":"scan must be run before compute_selection_sizes"})");
  ASSERT_TRUE(scan().ok);
  const std::string root = canonical_text(inst.root());

  // The media drawer: the top level sorted by bytes, then one folder opened.
  auto node = [](const std::string& name, bool dir, std::uint64_t size, bool in_min, bool children,
                 std::uint64_t filtered, std::uint64_t files) {
    return ordered_json{{"name", name},         {"is_dir", dir},      {"size", size},       {"in_min", in_min},
                        {"has_children", children}, {"filtered_size", filtered}, {"total_files", files}};
  };
  // The names are ordered byte by byte, so capitals come before lower case ("Video" before
  // "readme.txt"). Images is 30 + 7 + 5 = 42 bytes, or 37 in the minimal set, which drops
  // Artwork2. Video is 100 + 10 = 110 bytes, or 100 in the minimal set.
  auto top = host->call("cmd_list_media_tree", {{"source", root}, {"wheel", "Alpha"}});
  ASSERT_TRUE(top.ok) << top.body;
  EXPECT_EQ(top.body, ordered_json::array({node("Images", true, 42, true, true, 37, 3),
                                           node("Themes", true, theme_size, true, true, theme_size, 1),
                                           node("Video", true, 110, true, true, 100, 2),
                                           node("readme.txt", false, 3, false, false, 0, 1)})
                          .dump());
  auto video = host->call("cmd_list_media_tree", {{"source", root}, {"wheel", "Alpha"}, {"subPath", "Video"}});
  // Byte order again: "Other" comes before "alpha.mp4" because 'O' sorts before 'a'.
  EXPECT_EQ(video.body, ordered_json::array({node("Other", true, 10, true, true, 10, 0),
                                             node("alpha.mp4", false, 100, true, false, 100, 0)})
                            .dump());
  // A subPath that climbs out of the wheel's folder gives an empty list.
  EXPECT_EQ(host->call("cmd_list_media_tree", {{"source", root}, {"wheel", "Alpha"}, {"subPath", "../Beta"}}).body, "[]");
  // Gamma has no media folder, so its listing is empty.
  EXPECT_EQ(host->call("cmd_list_media_tree", {{"source", root}, {"wheel", "Gamma"}}).body, "[]");

  // The ROM picker: entries sorted without regard to case; a wheel found only through the
  // learned pattern lists nothing, since the listing learns no pattern.
  auto roms = host->call("cmd_list_rom_entities", {{"source", root}, {"wheel", "Alpha"}});
  ASSERT_TRUE(roms.ok) << roms.body;
  // The ROM entries ignore case when sorted. Both archives match "zip|7z", and the "set" folder
  // sums to 20 + 30 = 50 bytes in 2 files.
  ordered_json entities = ordered_json::array(
      {ordered_json{{"kind", "file"}, {"name", "alpha1.zip"}, {"size", 1000}, {"matches_rom_ext", true}},
       ordered_json{{"kind", "file"}, {"name", "alpha2.7z"}, {"size", 500}, {"matches_rom_ext", true}},
       ordered_json{{"kind", "dir"}, {"name", "set"}, {"size", 50}, {"file_count", 2}}});
  EXPECT_EQ(roms.body, (ordered_json{{"sources", ordered_json::array({ordered_json{{"root_path", canonical_text(alpha_roms)},
                                                                                   {"folder_key", key(alpha_roms)},
                                                                                   {"rom_ext", "zip|7z"},
                                                                                   {"entities", entities}}})}})
                           .dump());
  // Only Gamma's scan result came from the learned pattern, so its listing has no source at all.
  EXPECT_EQ(host->call("cmd_list_rom_entities", {{"source", root}, {"wheel", "Gamma"}}).body, R"({"sources":[]})");

  // Sizes: Alpha claims the shared folder, Beta names it; loose media files are not counted.
  auto sizes = [&](const SelectionCase& spec) {
    auto reply = host->call("cmd_compute_selection_sizes", {{"args", {{"selection", selection(spec)}}}});
    EXPECT_TRUE(reply.ok) << reply.body;
    return reply.body;
  };
  // Passing nullptr gives JSON null for "rom_shared_with".
  auto sized = [](std::uint64_t media, std::uint64_t rom, std::uint64_t shared, const char* with) {
    return ordered_json{{"media", media}, {"rom", rom}, {"rom_shared", shared}, {"rom_shared_with", with ? json(with) : json()}};
  };
  // 42 + theme_size + 110 = 152 + theme_size. This is the full 155 + theme_size less the 3-byte
  // readme.txt.
  const std::uint64_t alpha_media = 42 + theme_size + 110;
  // The shared folder counts once toward the total. Beta reports its 1550 bytes under "rom_shared"
  // and names Alpha, so the total is 152 + theme_size + 1550 + 70 + 40.
  EXPECT_EQ(sizes({{"Alpha", "Beta", "Gamma"}}),
            (ordered_json{{"total", alpha_media + 1550 + 70 + 40},
                          {"per_wheel",
                           {{"Alpha", sized(alpha_media, 1550, 0, nullptr)},
                            {"Beta", sized(70, 0, 1550, "Alpha")},
                            {"Gamma", sized(0, 40, 0, nullptr)}}}})
                .dump());
  // Minimal media, and one ROM entry chosen in the shared folder.
  const std::map<std::string, RomFolderSel> only_alpha1 = {
      {key(alpha_roms), {.default_on = false, .overrides = {{"alpha1.zip", true}}}}};
  // 37 + theme_size + 100: the minimal Images and Video plus the theme.
  const std::uint64_t alpha_min = 37 + theme_size + 100;
  // Beta is listed first in checked, yet Alpha still claims the folder.
  EXPECT_EQ(sizes({.checked = {"Beta", "Alpha"}, .min_wheel_media = true, .rom_folder_sel = only_alpha1}),
            (ordered_json{{"total", alpha_min + 1000 + 70},
                          {"per_wheel", {{"Alpha", sized(alpha_min, 1000, 0, nullptr)}, {"Beta", sized(70, 0, 1000, "Alpha")}}}})
                .dump());

  // A second scan replaces the kept one: without Alpha, Beta claims the folder.
  inst.main_menu({"Beta", "Delta"});
  auto again = scan();
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_EQ(again.value()["wheels"].size(), 2u);
  // 6 events from the first scan plus started, Beta, Delta and done from the second.
  events->wait_until([](const std::vector<test::HostEvent>& all) { return all.size() >= 6 + 4; });
  EXPECT_EQ(events->named("scan://progress").size(), 6u + 4u);
  // Alpha is still ticked but missing from the new scan, so it is left out, and Beta now counts
  // the 1550 bytes itself.
  EXPECT_EQ(sizes({{"Alpha", "Beta"}}),
            (ordered_json{{"total", 70 + 1550}, {"per_wheel", {{"Beta", sized(70, 1550, 0, nullptr)}}}}).dump());
}

TEST_F(HostChecks, FullBuildCopiesThePlannedTreeAndTheRerunSkipsEveryFile) {
  ASSERT_NO_FATAL_FAILURE(serve());
  ASSERT_TRUE(scan().ok);
  // The copy sources use the builder's root as it is; no canonical form is needed to read them.
  const fs::path root = inst.root();
  // Every planned copy, destination (relative) to source, for Alpha and Gamma in a trimmed build.
  const std::map<std::string, fs::path> copies = {
      {"Velarro.ini", root / "Velarro.ini"},
      {"Settings/Alpha.ini", root / "Settings/Alpha.ini"},
      {"Settings/Beta.ini", root / "Settings/Beta.ini"},
      {"Settings_Android/wheel_indexes/wheel_index_alpha.bin", root / "Settings_Android/wheel_indexes/wheel_index_alpha.bin"},
      {"Settings_Windows/Global.ini", root / "Settings_Windows/Global.ini"},
      {"Databases/Main Menu/Main Menu.xml", inst.main_menu_path()},
      {"Databases/Alpha/Alpha.xml", root / "Databases/Alpha/Alpha.xml"},
      {"Media/Frontend/Video/intro.mp4", root / "Media/Frontend/Video/intro.mp4"},
      {"Media/Main Menu/Themes/Alpha.zip", root / "Media/Main Menu/Themes/Alpha.zip"},
      {"Media/Main Menu/Video/Gamma.mp4", root / "Media/Main Menu/Video/Gamma.mp4"},
      {"Media/Main Menu/Images/Wheel/Alpha.png", root / "Media/Main Menu/Images/Wheel/Alpha.png"},
      {"Media/Main Menu/Sound/click.wav", root / "Media/Main Menu/Sound/click.wav"},
      {"Media/Alpha/Video/alpha.mp4", root / "Media/Alpha/Video/alpha.mp4"},
      {"Media/Alpha/Video/Other/x.mp4", root / "Media/Alpha/Video/Other/x.mp4"},
      {"Media/Alpha/Images/Wheel/Alpha.png", root / "Media/Alpha/Images/Wheel/Alpha.png"},
      {"Media/Alpha/Images/Artwork1/a.png", root / "Media/Alpha/Images/Artwork1/a.png"},
      {"Media/Alpha/Images/Artwork2/b.png", root / "Media/Alpha/Images/Artwork2/b.png"},
      {"Media/Alpha/Themes/default.zip", root / "Media/Alpha/Themes/default.zip"},
      {"Media/Alpha/readme.txt", root / "Media/Alpha/readme.txt"},
      {"ROMs/Alpha/roms/alpha1.zip", alpha_roms / "alpha1.zip"},
      {"ROMs/Alpha/roms/alpha2.7z", alpha_roms / "alpha2.7z"},
      {"ROMs/Alpha/roms/set/part1.bin", alpha_roms / "set/part1.bin"},
      {"ROMs/Alpha/roms/set/part2.bin", alpha_roms / "set/part2.bin"},
      {"ROMs/Gamma/roms/gamma.zip", gamma_roms / "gamma.zip"},
      {"Settings_Android/Main Menu_ref.xml", inst.main_menu_path()},
      {"Settings_Windows/Main Menu_ref.xml", inst.main_menu_path()}};
  // These two lists are written from the chosen wheels rather than copied, so they have no source
  // file.
  const std::vector<std::string> generated = {"Settings_Android/Main Menu.xml", "Settings_Windows/Main Menu.xml"};
  // The generated lists hold the chosen wheels in the source menu's order.
  const std::string menu = menu_text({"Alpha", "Gamma"});
  std::uint64_t planned_bytes = 0;
  // total_bytes covers only copied files: the sum of the 26 sources' sizes, with the generated
  // lists left out.
  for (const auto& [rel, src] : copies) planned_bytes += fs::file_size(src);

  // The log name holds a time in seconds, which must fall between these two readings.
  const auto started_at = std::time(nullptr);
  auto job = copy({.checked = {"Alpha", "Gamma"}, .min_main_menu_media = true});
  const auto finished_at = std::time(nullptr);

  // Exactly the planned tree, the generated lists and the copy log.
  std::vector<std::string> expected_tree;
  for (const auto& [rel, src] : copies) expected_tree.push_back(fs::path(rel).string());
  expected_tree.insert(expected_tree.end(), generated.begin(), generated.end());
  auto copied = tree(dest);
  std::string log_name;
  // The copy log's name varies with the time, so it is found by its prefix and removed before the
  // tree comparison.
  for (const auto& f : copied)
    if (f.starts_with("Quorvel-")) log_name = f;
  std::erase(copied, log_name);
  std::sort(expected_tree.begin(), expected_tree.end());
  EXPECT_EQ(copied, expected_tree);
  for (const auto& [rel, src] : copies) EXPECT_EQ(test::read_file(dest / rel), test::read_file(src)) << rel;
  for (const auto& rel : generated) EXPECT_EQ(test::read_file(dest / rel), menu) << rel;
  std::smatch secs;
  ASSERT_TRUE(std::regex_match(log_name, secs, std::regex(R"(Quorvel-(\d+)\.log)"))) << log_name;
  EXPECT_GE(std::stoll(secs[1]), static_cast<long long>(started_at));
  EXPECT_LE(std::stoll(secs[1]), static_cast<long long>(finished_at));

  // Events: "started", the two generated files first, one event per file, "finished" last.
  const std::size_t files = copies.size() + generated.size();
  ASSERT_EQ(job.size(), 1 + files + 1);
  EXPECT_EQ(job.front(), json({{"kind", "started"}, {"total_files", copies.size()}, {"total_bytes", planned_bytes}}));
  // The generated lists come before any copied file. bytes_done adds their lengths: menu.size()
  // after the first and 2 * menu.size() after the second, with bytes_total 0.
  EXPECT_EQ(job[1], json({{"kind", "file"}, {"path", (dest / generated[0]).string()}, {"bytes_done", menu.size()}, {"bytes_total", 0}}));
  EXPECT_EQ(job[2], json({{"kind", "file"}, {"path", (dest / generated[1]).string()}, {"bytes_done", 2 * menu.size()}, {"bytes_total", 0}}));
  std::vector<std::string> event_paths, expected_paths;
  for (const auto& [rel, src] : copies) expected_paths.push_back((dest / rel).string());
  for (const auto& rel : generated) expected_paths.push_back((dest / rel).string());
  for (std::size_t i = 1; i + 1 < job.size(); ++i) {
    EXPECT_EQ(job[i]["kind"], "file") << job[i].dump();
    event_paths.push_back(job[i]["path"]);
  }
  // Beyond the first two, the order of file events is not fixed here, so both sides are sorted.
  std::sort(event_paths.begin(), event_paths.end());
  std::sort(expected_paths.begin(), expected_paths.end());
  EXPECT_EQ(event_paths, expected_paths);
  EXPECT_EQ(job.back(), json({{"kind", "finished"},
                              {"copied_files", files},
                              {"copied_bytes", planned_bytes + 2 * menu.size()},
                              {"skipped_files", 0},
                              {"error_count", 0},
                              {"duration_ms", job.back()["duration_ms"]},
                              {"cancelled", false},
                              {"log_path", (dest / log_name).string()}}));

  // The copy log: the START line, then one COPY line per file; no line feed at the end.
  auto log_lines = split_lines(test::read_file(dest / log_name));
  // The log does not end with a line feed, so the split yields exactly START plus 28 COPY lines.
  ASSERT_EQ(log_lines.size(), 1 + files);
  EXPECT_EQ(log_lines.front(), fmt::format("START files={} bytes={}", copies.size(), planned_bytes));
  std::vector<std::string> copy_lines(log_lines.begin() + 1, log_lines.end()), expected_lines;
  for (const auto& p : expected_paths) expected_lines.push_back("COPY " + p);
  std::sort(copy_lines.begin(), copy_lines.end());
  EXPECT_EQ(copy_lines, expected_lines);

  // The same copy again: every file skipped for its size; the generated lists are written.
  auto rerun = copy({.checked = {"Alpha", "Gamma"}, .min_main_menu_media = true});
  ASSERT_EQ(rerun.size(), 1 + files + 1);
  EXPECT_EQ(count_kind(rerun, "skipped"), copies.size());
  EXPECT_EQ(count_kind(rerun, "file"), generated.size());
  for (const auto& e : rerun) {
    if (e["kind"] == "skipped") {
      EXPECT_EQ(e["reason"], "same_size") << e.dump();
    }
  }
  EXPECT_EQ(rerun.back()["copied_files"], generated.size());
  EXPECT_EQ(rerun.back()["skipped_files"], copies.size());
  EXPECT_EQ(rerun.back()["error_count"], 0);
  const std::string rerun_log = test::read_file(rerun.back()["log_path"].get<std::string>());
  // START plus 28 lines joined by line feeds, with none at the end, gives 28 line feeds.
  EXPECT_EQ(std::count(rerun_log.begin(), rerun_log.end(), '\n'), static_cast<std::ptrdiff_t>(files));
  // The line feed before SKIP makes the search match the start of a log line.
  EXPECT_NE(rerun_log.find("\nSKIP " + (dest / "ROMs/Gamma/roms/gamma.zip").string()), std::string::npos);
  // The source is only read.
  EXPECT_EQ(fs::file_size(root / "Settings_Android/Main Menu.xml"), 9u);
}

TEST_F(HostChecks, AddWheelsMergesTheDestinationsMainMenuList) {
  ASSERT_NO_FATAL_FAILURE(serve());
  ASSERT_TRUE(scan().ok);
  // Seeds the destination's Android list with one wheel the source lists (Delta) and one it does
  // not (Elsewhere).
  test::write_file(dest / "Settings_Android/Main Menu.xml", menu_text({"Delta", "Elsewhere"}));
  auto job = copy({.checked = {"Beta"}, .add_wheels = true});
  EXPECT_EQ(job.back()["error_count"], 0);
  // The source's order, the destination's wheels it lists, and the added one.
  EXPECT_EQ(test::read_file(dest / "Settings_Android/Main Menu.xml"), menu_text({"Beta", "Delta"}));
  // No Windows list existed in the destination, so the result holds only the added wheel.
  EXPECT_EQ(test::read_file(dest / "Settings_Windows/Main Menu.xml"), menu_text({"Beta"}));
  // Only the wheel's own files: no root settings, no front-end media, nothing of other wheels.
  auto copied = tree(dest);
  std::erase_if(copied, [](const std::string& f) { return f.starts_with("Quorvel-"); });
  // Beta's ROMs are Alpha's folder, yet they land under ROMs/Beta, named after the wheel that
  // copies them.
  std::vector<std::string> expected = {"Databases/Beta/Beta.xml",
                                       "Media/Beta/Video/beta.mp4",
                                       "Media/Main Menu/Themes/Beta.zip",
                                       "ROMs/Beta/roms/alpha1.zip",
                                       "ROMs/Beta/roms/alpha2.7z",
                                       "ROMs/Beta/roms/set/part1.bin",
                                       "ROMs/Beta/roms/set/part2.bin",
                                       "Settings/Beta.ini",
                                       "Settings_Android/Main Menu.xml",
                                       "Settings_Android/Main Menu_ref.xml",
                                       "Settings_Windows/Main Menu.xml",
                                       "Settings_Windows/Main Menu_ref.xml"};
  EXPECT_EQ(copied, expected);
}

TEST_F(HostChecks, CancelEndsTheJobAndOnlyOneJobRunsAtATime) {
  // A wheel with enough ROM files that its first copy is still running when the calls below
  // arrive (they take a few round trips on the loopback; the copy takes thousands of files).
  std::vector<test::FileEntry> many;
  // 4000 files of 1024 bytes, named bulk0000.bin to bulk3999.bin. The zero padding keeps the names
  // in step with the numbers.
  for (int i = 0; i < 4000; ++i) many.push_back({fs::path(fmt::format("bulk{:04}.bin", i)), 1024});
  const fs::path bulk = inst.rom_folder(inst.base() / "Emu/Bulk/roms", many);
  // Replaces the menu before the scan, so the scan sees only Alpha and the bulk wheel.
  inst.main_menu({"Alpha", "Bulk"});
  ASSERT_NO_FATAL_FAILURE(serve());
  ASSERT_TRUE(scan().ok);

  const std::size_t before = events->named("copy://progress").size();
  auto first = host->call("cmd_start_copy", {{"selection", selection({{"Bulk"}})}, {"dest", dest.string()}});
  ASSERT_TRUE(first.ok) << first.body;
  // A second start while the job is registered; a small plan, so that it answers at once.
  auto second = host->call("cmd_start_copy", {{"selection", selection({.checked = {}, .add_wheels = true})}, {"dest", dest.string()}});
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.body, R"({"kind":"job_already_running"})");
  // A second cancel is accepted too and also answers null.
  EXPECT_EQ(host->call("cmd_cancel_copy").body, "null");
  EXPECT_EQ(host->call("cmd_cancel_copy").body, "null");

  auto job = job_events(before);
  ASSERT_GE(job.size(), 2u);
  // total_files is taken from the "started" event of the cancelled job.
  const auto total = job.front()["total_files"].get<std::uint64_t>();
  EXPECT_GT(total, 4000u);  // the ROM files and the build's settings, databases and media
  EXPECT_EQ(job.back()["kind"], "finished");
  EXPECT_EQ(job.back()["cancelled"], true);
  const auto copied = job.back()["copied_files"].get<std::uint64_t>();
  // A cancelled job stops short of its plan, and each "file" event stands for one copied file.
  EXPECT_LT(copied, total);
  EXPECT_EQ(count_kind(job, "file"), copied);

  // Accepted once "finished" has come; this run goes to the end and keeps what the first did.
  const std::size_t mark = events->named("copy://progress").size();
  auto third = host->call("cmd_start_copy", {{"selection", selection({{"Bulk"}})}, {"dest", dest.string()}});
  ASSERT_TRUE(third.ok) << third.body;
  auto rerun = job_events(mark);
  EXPECT_EQ(rerun.back()["cancelled"], false);
  // Each file the cancelled job finished is now skipped. The skipped and newly copied files
  // together make up the whole plan.
  EXPECT_EQ(rerun.back()["skipped_files"], copied);
  EXPECT_EQ(rerun.back()["copied_files"].get<std::uint64_t>() + copied, total);
  // All 4000 ROM files are present in the destination after the second run.
  EXPECT_EQ(std::distance(fs::directory_iterator(dest / "ROMs/Bulk/roms"), fs::directory_iterator()), 4000);
  EXPECT_EQ(test::read_file(dest / "ROMs/Bulk/roms/bulk3999.bin"), test::read_file(bulk / "bulk3999.bin"));
}

}  // namespace
}  // namespace quorvel

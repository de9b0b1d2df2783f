// The profile commands through the dispatcher, with APPDATA pointing at a temporary
// folder: save, list, load and delete end to end, and their error replies.
#include <gtest/gtest.h>

#include "commands/selection_json.h"
#include "support/command_call.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::call_command;

// The page's form of a selection: one member the reader does not know ("page_only") and several
// fields left out. The tests use it to see the unknown member dropped on save and the missing
// fields filled in on load.
const json page_selection = json::parse(R"({
  "schema": 2, "source": "D:\\Velarro", "destination": "E:\\Build",
  "options": {"copy_empty_folders": false, "min_wheel_media": true, "min_main_menu_media": false},
  "wheels": {"MAME": {"checked": true, "media_overrides": {"Video": false}}},
  "page_only": {"kept": false}
})");

// Members are initialised in declaration order, so APPDATA already points at the fresh temporary
// folder when make_core runs.
struct ProfileCommands : ::testing::Test {
  test::TempDir appdata;
  test::ScopedEnv env{"APPDATA", appdata.path().string()};
  std::shared_ptr<ShellCore> core = test::make_core();
  // This is where the store is expected to keep profiles under APPDATA, and the tests check file
  // contents and paths against it.
  fs::path folder = appdata / "Quorvel" / "profiles";

  // A dispatch or reply failure marks the test failed without stopping it. A missing reply turns
  // into a failed reply with body "null", so the caller's own checks still run and report.
  test::RecordingReply::Reply call(const std::string& cmd, json args = json::object()) {
    auto r = call_command(core, cmd, std::move(args));
    EXPECT_TRUE(r.dispatched && r.reply) << cmd;
    return r.reply.value_or(test::RecordingReply::Reply{false, "null"});
  }
};

// Listing before any save must give "[]" and must already have created the profile folder.
TEST_F(ProfileCommands, SaveListLoadDeleteEndToEnd) {
  auto listed = call("cmd_list_profiles");
  EXPECT_TRUE(listed.ok);
  EXPECT_EQ(listed.body, "[]");
  EXPECT_TRUE(fs::is_directory(folder));

  // A successful save replies with the body "null". The second profile, "B", gives the listing and
  // the later delete another entry to show.
  auto saved = call("cmd_save_profile", {{"name", "Arcade set"}, {"selection", page_selection}});
  EXPECT_TRUE(saved.ok) << saved.body;
  EXPECT_EQ(saved.body, "null");
  call("cmd_save_profile", {{"name", "B"}, {"selection", page_selection}});

  // Stored as read: unknown members dropped, absent fields written with their defaults.
  auto expected = read_selection(page_selection);
  ASSERT_TRUE(expected);
  // The stored text must equal the pretty form of the selection as the reader parses it, byte for
  // byte. ends_with("}") means nothing follows the closing brace, not even a newline.
  const std::string file = test::read_file(folder / "Arcade set.json");
  EXPECT_EQ(file, selection_to_pretty_json(*expected));
  EXPECT_EQ(file.find("page_only"), std::string::npos);
  EXPECT_TRUE(file.ends_with("}"));

  // Names are listed without ".json" and in byte order, so "Arcade set" comes before "B".
  EXPECT_EQ(call("cmd_list_profiles").body, R"(["Arcade set","B"])");

  // The load reply is compact JSON with every field present. What the page text left out
  // (add_wheels, only_media_with_roms, the global flags, rom_overrides, rom_folder_sel) comes back
  // as false or {}.
  auto loaded = call("cmd_load_profile", {{"name", "Arcade set"}});
  EXPECT_TRUE(loaded.ok) << loaded.body;
  EXPECT_EQ(loaded.body,
            R"({"schema":2,"source":"D:\\Velarro","destination":"E:\\Build",)"
            R"("options":{"copy_empty_folders":false,"min_wheel_media":true,"min_main_menu_media":false,)"
            R"("add_wheels":false,"only_media_with_roms":false},)"
            R"("global":{"settings_ini":false,"settings_android_dir":false,"settings_windows_dir":false,)"
            R"("settings_linux_dir":false,"frontend_media":false,"main_menu_media":false},)"
            R"("wheels":{"MAME":{"checked":true,"media_overrides":{"Video":false},"rom_overrides":{}}},)"
            R"("rom_folder_sel":{}})");

  // Both deletes reply "null", because a profile that is already gone is not an error; only "B" is
  // left afterwards.
  EXPECT_EQ(call("cmd_delete_profile", {{"name", "Arcade set"}}).body, "null");
  EXPECT_EQ(call("cmd_delete_profile", {{"name", "Arcade set"}}).body, "null");  // already gone
  EXPECT_EQ(call("cmd_list_profiles").body, R"(["B"])");
}

// Each of the three commands that take a name refuses "a/b" with a tagged object of kind "other"
// whose message quotes the name.
TEST_F(ProfileCommands, ErrorRepliesAreTaggedObjects) {
  for (std::string cmd : {"cmd_save_profile", "cmd_load_profile", "cmd_delete_profile"}) {
    auto r = call(cmd, {{"name", "a/b"}, {"selection", page_selection}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, R"({"kind":"other","message":"invalid profile name: \"a/b\""})") << cmd;
  }
  // No listing ran in this test, so the refused calls themselves created the folder, and they
  // wrote nothing into it.
  EXPECT_TRUE(fs::is_directory(folder));  // the folder comes before the name check
  EXPECT_TRUE(fs::is_empty(folder));

  // A missing file comes back as kind "io", with the full path and the system's message including
  // its error number.
  auto missing = call("cmd_load_profile", {{"name", "nope"}});
  EXPECT_EQ(missing.value(), json({{"kind", "io"},
                                   {"path", (folder / "nope.json").string()},
                                   {"message", "No such file or directory (os error 2)"}}));

  test::write_file(folder / "damaged.json", "{\n  \"schema\": 2,\n}");
  auto damaged = call("cmd_load_profile", {{"name", "damaged"}});
  auto v = damaged.value();
  EXPECT_EQ(v["kind"], "parse");
  EXPECT_EQ(v["file"], (folder / "damaged.json").string());
  EXPECT_NE(v["message"].get<std::string>().find("at line 3 column 1"), std::string::npos) << v;

  // Latin-1 text, as an older editor saves it: a parse error, not a bare writer's string.
  test::write_file(folder / "latin.json", "{\n  \"schema\": 2,\n  \"source\": \"D:\\\\Jeux vid\xE9o\"\n}");
  auto latin = call("cmd_load_profile", {{"name", "latin"}});
  EXPECT_FALSE(latin.ok);
  auto l = latin.value();
  EXPECT_EQ(l["kind"], "parse") << latin.body;
  EXPECT_EQ(l["file"], (folder / "latin.json").string());
  EXPECT_NE(l["message"].get<std::string>().find("at line 3 column"), std::string::npos) << l;
}

// A schema of 2.0 is a floating point number, not an integer, so the argument check refuses it.
// The reply is a bare string rather than a tagged object, and the Quorvel folder is never created,
// so the check runs before the store is reached.
TEST_F(ProfileCommands, AMalformedSelectionIsRejectedBeforeAnythingIsWritten) {
  json bad = page_selection;
  bad["schema"] = 2.0;
  auto r = call("cmd_save_profile", {{"name", "x"}, {"selection", bad}});
  EXPECT_FALSE(r.ok);
  ASSERT_TRUE(r.value().is_string()) << r.body;
  EXPECT_EQ(r.value().get<std::string>(),
            "invalid args `selection` for command `cmd_save_profile`: invalid type: floating point `2.0`, expected u32");
  EXPECT_FALSE(fs::exists(appdata / "Quorvel"));
}

// With APPDATA unset, all four commands give the same "other" reply.
TEST_F(ProfileCommands, WithoutAppdataEveryCommandSaysSo) {
  test::ScopedEnv unset("APPDATA", std::nullopt);
  const std::string reply = R"({"kind":"other","message":"APPDATA not set"})";
  EXPECT_EQ(call("cmd_list_profiles").body, reply);
  // Reported before the name is looked at.
  EXPECT_EQ(call("cmd_save_profile", {{"name", "a/b"}, {"selection", page_selection}}).body, reply);
  EXPECT_EQ(call("cmd_load_profile", {{"name", "x"}}).body, reply);
  // Even the empty name, which the name check would refuse, is answered with the APPDATA reply.
  EXPECT_EQ(call("cmd_delete_profile", {{"name", ""}}).body, reply);
}

}  // namespace
}  // namespace quorvel

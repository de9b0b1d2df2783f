// The dispatcher: names, argument errors, inline and task replies, the scan source check.
#include <gtest/gtest.h>

#include "commands/app_state.h"
#include "commands/selection_json.h"
#include "support/command_call.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

using nlohmann::json;
using test::call_command;

// Only the exact lowercase name dispatches: a case change, a prefix, an extra suffix, the empty
// name, the name without cmd_ and a plugin-style name all fail to reach a command.
TEST(Dispatcher, OnlyExactNamesReachACommand) {
  auto core = test::make_core();
  for (std::string name : {"CMD_GET_DEST_INFO", "cmd_get_dest_inf", "cmd_get_dest_infox", "", "cmd_Scan_source",
                           "get_dest_info", "plugin:event|listen"})
    EXPECT_FALSE(call_command(core, name, {{"dest", "/"}}).dispatched) << name;
  EXPECT_TRUE(call_command(core, "cmd_get_dest_info", {{"dest", "/"}}).dispatched);
}

// Each case leaves the key out, gives it a wrong JSON type or null; the reply must fail with a
// string that quotes the key in backticks and names the command. cmd_compute_selection_sizes reads
// its selection inside an args object, so an empty object lacks args.
TEST(Dispatcher, ArgumentErrorsAreStringsNamingKeyAndCommand) {
  auto core = test::make_core();
  struct Case {
    std::string cmd;
    json args;
    std::string key;
  } cases[] = {
      {"cmd_get_dest_info", json::object(), "dest"},
      {"cmd_get_dest_info", {{"dest", 3}}, "dest"},
      {"cmd_get_dest_info", {{"dest", nullptr}}, "dest"},
      {"cmd_scan_source", {{"source", true}}, "source"},
      {"cmd_list_media_tree", {{"source", "/"}, {"wheel", "MAME"}, {"subPath", 5}}, "subPath"},
      {"cmd_list_media_tree", {{"source", "/"}}, "wheel"},
      {"cmd_list_rom_entities", {{"wheel", "MAME"}}, "source"},
      {"cmd_load_profile", {{"name", json::array()}}, "name"},
      {"cmd_delete_profile", json::object(), "name"},
      {"cmd_save_profile", {{"selection", json::object()}}, "name"},
      {"cmd_start_copy", {{"dest", "/tmp/x"}}, "selection"},
      {"cmd_compute_selection_sizes", json::object(), "args"},
  };
  for (auto& c : cases) {
    auto r = call_command(core, c.cmd, c.args);
    ASSERT_TRUE(r.dispatched && r.reply) << c.cmd;
    EXPECT_FALSE(r.reply->ok) << c.cmd;
    auto v = r.reply->value();
    ASSERT_TRUE(v.is_string()) << r.reply->body;
    auto text = v.get<std::string>();
    EXPECT_NE(text.find("`" + c.key + "`"), std::string::npos) << text;
    EXPECT_NE(text.find(c.cmd), std::string::npos) << text;
  }
}

// The exact text: a prefix naming key and command, then the JSON reader's own description of the
// wrong type.
TEST(Dispatcher, WrongTypeGivesTheReadersDescription) {
  auto core = test::make_core();
  auto r = call_command(core, "cmd_get_dest_info", {{"dest", 3}});
  EXPECT_EQ(r.reply->value().get<std::string>(),
            "invalid args `dest` for command `cmd_get_dest_info`: invalid type: integer `3`, expected a string");
}

// A ShellCore made directly, not through make_core, holds no AppState; each state command answers
// with its own name in the message. The args carry every key the four commands read, so no
// argument error comes first.
TEST(Dispatcher, WithoutTheStateEveryStateCommandIsRefusedInTheUsersWords) {
  auto core = std::make_shared<ShellCore>();
  for (std::string cmd : {"cmd_scan_source", "cmd_compute_selection_sizes", "cmd_start_copy", "cmd_cancel_copy"}) {
    const json selection = json::parse(selection_to_compact_json(Selection{}));
    json args = {{"source", "/"}, {"dest", "/"}, {"selection", selection}, {"args", {{"selection", selection}}}};
    auto r = call_command(core, cmd, args);
    ASSERT_TRUE(r.dispatched && r.reply) << cmd;
    EXPECT_FALSE(r.reply->ok) << cmd;
    EXPECT_EQ(r.reply->value(), cmd + " cannot run: Quorvel has not finished starting");
  }
}

// The stored scan is set to a marker cache with one wheel name; each refused source (a file, a
// missing path, the empty string, a Windows-style path) gives invalid_source echoing the text, and
// the marker must survive.
TEST(Dispatcher, ScanSourceRefusesWhatIsNotAFolderAndKeepsTheStoredScan) {
  test::TempDir dir;
  test::write_file(dir / "file.txt", "x");
  auto core = test::make_core();
  auto state = core->state.get<AppState>();
  auto kept = std::make_shared<ScanCache>();
  kept->wheel_names = {"kept"};
  state->scan.with([&](KeptScan& s) { s = kept; });

  for (std::string source : {(dir / "file.txt").string(), (dir / "missing").string(), std::string(),
                             std::string("C:\\Velarro")}) {
    auto r = call_command(core, "cmd_scan_source", {{"source", source}});
    ASSERT_TRUE(r.reply);
    EXPECT_FALSE(r.reply->ok);
    EXPECT_EQ(r.reply->value(), json({{"kind", "invalid_source"}, {"reason", "not a directory: " + source}}));
  }
  auto names = state->scan.with([](const KeptScan& s) { return s->wheel_names; });
  EXPECT_EQ(names, std::vector<std::string>{"kept"});
}

// With no job registered, cancel succeeds with JSON null and the job slot stays empty.
TEST(Dispatcher, CancelWithoutJobRepliesNullAndLeavesTheSlotEmpty) {
  auto core = test::make_core();
  auto r = call_command(core, "cmd_cancel_copy");
  ASSERT_TRUE(r.reply);
  EXPECT_TRUE(r.reply->ok);
  EXPECT_EQ(r.reply->body, "null");
  auto state = core->state.get<AppState>();
  EXPECT_FALSE(state->job.with([](CancelFlag& f) { return bool(f); }));
}

// Cancel stores true in the registered flag but leaves the same shared pointer in the slot.
TEST(Dispatcher, CancelRaisesTheRegisteredFlagAndKeepsItRegistered) {
  auto core = test::make_core();
  auto state = core->state.get<AppState>();
  auto flag = std::make_shared<std::atomic<bool>>(false);
  state->job.with([&](CancelFlag& f) { f = flag; });
  auto r = call_command(core, "cmd_cancel_copy");
  EXPECT_EQ(r.reply->body, "null");
  EXPECT_TRUE(flag->load());
  EXPECT_EQ(state->job.with([](CancelFlag& f) { return f; }), flag);
}

// The selection is well formed but no scan has run: each command fails with kind other and its own
// message; dest is given so the missing scan is what fails.
TEST(Dispatcher, SizesAndCopyBeforeAnyScanFailWithTheirOtherErrors) {
  auto core = test::make_core();
  json sel = {{"schema", 2}, {"source", ""}, {"destination", ""},
              {"options", {{"copy_empty_folders", false}, {"min_wheel_media", false}, {"min_main_menu_media", false}}}};
  auto sizes = call_command(core, "cmd_compute_selection_sizes", {{"args", {{"selection", sel}}}});
  ASSERT_TRUE(sizes.reply);
  EXPECT_EQ(sizes.reply->body, R"({"kind":"other","message":"scan must be run before compute_selection_sizes"})");
  test::TempDir dir;
  auto copy = call_command(core, "cmd_start_copy", {{"selection", sel}, {"dest", (dir / "out").string()}});
  ASSERT_TRUE(copy.reply);
  EXPECT_EQ(copy.reply->body, R"({"kind":"other","message":"no scan in state"})");
}

// The selection's own destination field does not stand in for dest: the call fails naming `dest`,
// the folder is not created, and no cancel flag is registered.
TEST(Dispatcher, StartCopyWithoutDestRunsNothing) {
  test::TempDir dir;
  auto core = test::make_core();
  json sel = {{"schema", 2}, {"source", ""}, {"destination", (dir / "out").string()},
              {"options", {{"copy_empty_folders", false}, {"min_wheel_media", false}, {"min_main_menu_media", false}}}};
  auto r = call_command(core, "cmd_start_copy", {{"selection", sel}});
  ASSERT_TRUE(r.reply);
  EXPECT_FALSE(r.reply->ok);
  EXPECT_NE(r.reply->value().get<std::string>().find("`dest`"), std::string::npos) << r.reply->body;
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  auto state = core->state.get<AppState>();
  EXPECT_FALSE(state->job.with([](CancelFlag& f) { return bool(f); }));
}

// cmd_scan_source replies from a task, yet call_command still returns that reply; a missing source
// gives a failed one.
TEST(Dispatcher, TaskCommandsReplyFromTheRuntime) {
  auto core = test::make_core();
  auto r = call_command(core, "cmd_scan_source", {{"source", "/definitely/missing"}});
  ASSERT_TRUE(r.dispatched);
  ASSERT_TRUE(r.reply.has_value());
  EXPECT_FALSE(r.reply->ok);
}

}  // namespace
}  // namespace quorvel

// `quorvel --serve` as a process: its ready line, calls from outside, and a clean stop on
// SIGINT and SIGTERM.
#include <gtest/gtest.h>

#include <regex>

#include "support/serve_client.h"
#include "support/temp_dir.h"

namespace {

using quorvel::test::Served;
using quorvel::test::stop;

// Starts the host binary under test with the given extra environment entries.
Served start_serve(const std::vector<std::string>& env) { return quorvel::test::start_serve(QUORVEL_BINARY, env); }

TEST(ServeProcess, PrintsItsReadyLineAndAnswersOutsideCalls) {
  quorvel::test::TempDir dir;
  auto s = start_serve({"APPDATA=" + dir.path().string()});
  ASSERT_GT(s.port, 0) << s.line;
  // A generated token is at least 32 characters long.
  EXPECT_GE(s.token.size(), 32u);

  httplib::Client client("127.0.0.1", s.port);
  httplib::Headers auth{{"Authorization", "Bearer " + s.token}};
  // An /ipc body names the command under "cmd" and puts its arguments under "args".
  auto body = nlohmann::json({{"cmd", "cmd_get_dest_info"}, {"args", {{"dest", dir.path().string()}}}}).dump();
  auto r = client.Post("/ipc", auth, body, "application/json");
  ASSERT_TRUE(r);
  // The X-Quorvel-Result header marks success apart from the body.
  EXPECT_EQ(r->get_header_value("X-Quorvel-Result"), "ok");
  EXPECT_TRUE(std::regex_match(r->body, std::regex(R"(\{"exists":true,"space":\{"free_bytes":\d+,"total_bytes":\d+\}\})")))
      << r->body;

  auto missing = nlohmann::json({{"cmd", "cmd_get_dest_info"}, {"args", {{"dest", (dir / "nope").string()}}}}).dump();
  // A missing destination gives exists false and a null space, not an error.
  EXPECT_EQ(client.Post("/ipc", auth, missing, "application/json")->body, R"({"exists":false,"space":null})");
  // The same call without the Authorization header is refused with 401.
  EXPECT_EQ(client.Post("/ipc", missing, "application/json")->status, 401);

  EXPECT_EQ(stop(s, SIGTERM), 0);
}

// Posts one command with the bearer token and returns the parsed body. It returns the string "no
// reply" when no response came, so comparisons fail visibly. ok is set only when a pointer is
// passed.
nlohmann::json call(httplib::Client& c, const Served& s, const std::string& cmd, nlohmann::json args, bool* ok = nullptr) {
  auto r = c.Post("/ipc", {{"Authorization", "Bearer " + s.token}}, nlohmann::json({{"cmd", cmd}, {"args", args}}).dump(),
                  "application/json");
  if (!r) return "no reply";
  if (ok) *ok = r->get_header_value("X-Quorvel-Result") == "ok";
  return nlohmann::json::parse(r->body);
}

TEST(ServeProcess, ProfilesRoundTripThroughTheHost) {
  quorvel::test::TempDir dir;
  auto s = start_serve({"APPDATA=" + dir.path().string()});
  ASSERT_GT(s.port, 0) << s.line;
  httplib::Client c("127.0.0.1", s.port);
  // The selection omits rom_folder_sel and global; the saved file and the loaded profile show what
  // the host fills in.
  nlohmann::json sel = {{"schema", 2}, {"source", "S"}, {"destination", "D"},
                        {"options", {{"copy_empty_folders", false}, {"min_wheel_media", true}, {"min_main_menu_media", false}}}};
  bool ok = false;
  EXPECT_EQ(call(c, s, "cmd_save_profile", {{"name", "work"}, {"selection", sel}}, &ok), nullptr);
  EXPECT_TRUE(ok);
  auto file = dir / "Quorvel" / "profiles" / "work.json";
  auto text = quorvel::test::read_file(file);
  // The profile is saved with two-space indents and the schema first, and it ends with an empty
  // rom_folder_sel and no final line feed.
  EXPECT_TRUE(text.starts_with("{\n  \"schema\": 2,\n  \"source\": \"S\","));
  EXPECT_TRUE(text.ends_with("\"rom_folder_sel\": {}\n}"));
  EXPECT_EQ(call(c, s, "cmd_list_profiles", nlohmann::json::object()), nlohmann::json::array({"work"}));
  auto loaded = call(c, s, "cmd_load_profile", {{"name", "work"}}, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(loaded["options"]["min_wheel_media"], true);
  EXPECT_EQ(loaded["global"]["frontend_media"], false);  // saved without `global`

  // A name with a slash is refused with a message that quotes the name.
  EXPECT_EQ(call(c, s, "cmd_save_profile", {{"name", "a/b"}, {"selection", sel}}),
            nlohmann::json({{"kind", "other"}, {"message", "invalid profile name: \"a/b\""}}));
  quorvel::test::write_file(dir / "Quorvel" / "profiles" / "bad.json", "{\n  \"schema\": 2,\n}");
  auto bad = call(c, s, "cmd_load_profile", {{"name", "bad"}});
  EXPECT_EQ(bad["kind"], "parse");
  EXPECT_NE(bad["message"].get<std::string>().find("line 3"), std::string::npos) << bad.dump();

  EXPECT_EQ(call(c, s, "cmd_delete_profile", {{"name", "work"}}, &ok), nullptr);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(stop(s, SIGTERM), 0);

  // Without APPDATA the host still starts, but profile calls answer an error.
  auto no_appdata = start_serve({});
  ASSERT_GT(no_appdata.port, 0);
  httplib::Client c2("127.0.0.1", no_appdata.port);
  EXPECT_EQ(call(c2, no_appdata, "cmd_list_profiles", nlohmann::json::object()),
            nlohmann::json({{"kind", "other"}, {"message", "APPDATA not set"}}));
  stop(no_appdata, SIGTERM);
}

TEST(ServeProcess, TokenFromTheEnvironmentAndStopOnInterrupt) {
  // A token given through QUORVEL_TOKEN is used as it is instead of a generated one.
  auto s = start_serve({"QUORVEL_TOKEN=abc123"});
  ASSERT_GT(s.port, 0) << s.line;
  EXPECT_EQ(s.token, "abc123");
  EXPECT_EQ(stop(s, SIGINT), 0);
}

TEST(ServeProcess, StartUpRemovesWhatAStoppedSaveLeft) {
  quorvel::test::TempDir dir;
  auto profiles = dir / "Quorvel" / "profiles";
  std::filesystem::create_directories(profiles);
  quorvel::test::write_file(profiles / "work.json", "{}");
  // A dot-prefixed file, as a save stopped midway leaves, is removed when the host starts, while
  // the finished profile beside it stays.
  quorvel::test::write_file(profiles / ".qv-work.json", "{ half");
  auto s = start_serve({"APPDATA=" + dir.path().string()});
  ASSERT_GT(s.port, 0) << s.line;
  EXPECT_FALSE(std::filesystem::exists(profiles / ".qv-work.json"));
  EXPECT_TRUE(std::filesystem::exists(profiles / "work.json"));
  EXPECT_EQ(stop(s, SIGTERM), 0);
}

}  // namespace

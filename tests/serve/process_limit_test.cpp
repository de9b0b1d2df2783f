// `quorvel --serve` under a process limit (what `ulimit -u` sets), run as a user of its own so
// that the limit binds: a copy whose workers cannot start ends with that as its error in its
// events and copy log, and the next start is taken; a start whose job thread cannot be made is
// refused in its reply; the host answers on and stops cleanly.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>

#include "support/selection_args.h"
#include "support/serve_client.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr uid_t own_user = 64917;  // no one else's: the limit counts every thread of the user

int threads_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  return 0;
}

struct LimitedHost : ::testing::Test {
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the host as a user a process limit binds";
    test::write_file(dir / "V/Databases/Main Menu/Main Menu.xml", "<menu>\n  <game name=\"A\"/>\n</menu>\n");
    test::write_file(dir / "V/Settings/A.ini", "[exe info]\r\nrompath=" + (dir / "roms/A").string() + "\r\nromextension=zip\r\n");
    for (const char* rom : {"r1.zip", "r2.zip", "r3.zip"}) test::write_file(dir / "roms/A" / rom, rom);
    for (const char* writable : {"dest", "appdata"}) {
      fs::create_directories(dir / writable);
      fs::permissions(dir / writable, fs::perms::all);
    }
    test::open_tree_to_others(dir.path());
  }
  void TearDown() override {
    if (host.pid > 0) {
      EXPECT_EQ(test::stop(host, SIGTERM), 0) << "the host did not stop cleanly";
    }
  }

  // The host as its own user with at most `tasks` threads of that user (unlimited: none), and
  // its scan of the installation made.
  void start(rlim_t tasks) {
    host = test::start_serve(QUORVEL_BINARY, {"APPDATA=" + (dir / "appdata").string()}, [tasks] {
      if (::setgid(own_user) != 0 || ::setuid(own_user) != 0) ::_exit(126);
      const rlimit limit{tasks, tasks};
      if (tasks != RLIM_INFINITY) ::setrlimit(RLIMIT_NPROC, &limit);
    });
    ASSERT_GT(host.port, 0) << host.line;
    client = std::make_unique<test::HostClient>(host.port, host.token);
    events = std::make_unique<test::EventStream>(host.port, host.token);
    ASSERT_TRUE(client->call("cmd_scan_source", {{"source", (dir / "V").string()}}).ok);
  }
  test::HostReply start_copy() {
    return client->call("cmd_start_copy", {{"selection", test::selection_arg(test::checked_selection({"A"}))}, {"dest", (dir / "dest").string()}});
  }
  // Once the host has started no thread since its scan: what it runs on when idle.
  int idle_threads() {
    start(RLIM_INFINITY);
    const int n = threads_of(host.pid);
    events.reset();
    EXPECT_EQ(test::stop(host, SIGTERM), 0);
    host = {};
    return n;
  }

  test::TempDir dir;
  test::Served host;
  std::unique_ptr<test::HostClient> client;
  std::unique_ptr<test::EventStream> events;
};

TEST_F(LimitedHost, WorkersThatCannotStartEndTheJobWithAnErrorAndTheNextStartIsTaken) {
  const int idle = idle_threads();
  ASSERT_GT(idle, 0);
  start(static_cast<rlim_t>(idle) + 1);  // room for the job thread, none for a worker
  const std::string text =
      "no copy worker could be started, so nothing was copied: Resource temporarily unavailable (os error 11)";
  for (int job = 1; job <= 2; ++job) {
    auto reply = start_copy();
    ASSERT_TRUE(reply.ok) << job << " " << reply.body;
    events->wait_until([&](const std::vector<test::HostEvent>& es) {
      return std::count_if(es.begin(), es.end(), [](auto& e) { return e.data.value("kind", "") == "finished"; }) == job;
    });
    const auto copy = events->named("copy://progress");
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(copy.back()["kind"], "finished") << job;
    EXPECT_EQ(copy.back()["error_count"], 1);
    EXPECT_EQ(copy.back()["copied_files"], 0);
    EXPECT_EQ(copy[copy.size() - 2], json({{"kind", "error"}, {"path", (dir / "dest").string()}, {"error", text}}));
    const std::string log = test::read_file(copy.back()["log_path"].get<std::string>());
    EXPECT_NE(log.find("\nERR  " + (dir / "dest").string() + " :: " + text), std::string::npos) << log;
  }
  EXPECT_FALSE(fs::exists(dir / "dest/ROMs/A/A/r1.zip"));
  EXPECT_TRUE(client->call("cmd_list_profiles").ok);
}

TEST_F(LimitedHost, AJobThreadThatCannotStartIsRefusedInTheReply) {
  const int idle = idle_threads();
  ASSERT_GT(idle, 0);
  start(static_cast<rlim_t>(idle));  // no room for the job thread
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto reply = start_copy();
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value(), json({{"kind", "other"},
                                   {"message", "the copy job could not be started: Resource temporarily unavailable (os error 11)"}}));
  }
  EXPECT_TRUE(client->call("cmd_list_profiles").ok);
}

}  // namespace
}  // namespace quorvel

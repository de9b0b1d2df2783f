// `quorvel --serve` under a process limit (what `ulimit -u` sets), run as a user of its own so
// that the limit binds: a start whose job thread cannot be made is refused in its reply, the
// host answers on and stops cleanly. (Workers that cannot start are the engine's test: here the
// plan's parallel loop may need a thread of its own first, which the limit would refuse.)
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "model/ignore_error.h"
#include "support/selection_args.h"
#include "support/serve_client.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A user no one else runs as: the limit counts every thread of the user.
constexpr uid_t job_thread_test_user = 64918;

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
    for (pid_t f : fillers) {
      ::kill(f, SIGKILL);
      ::waitpid(f, nullptr, 0);
    }
    if (host.pid > 0) {
      EXPECT_EQ(test::stop(host, SIGTERM), 0) << "the host did not stop cleanly";
    }
  }

  // The host as its own user, under a process limit well above what it starts with, and its
  // scan of the installation made.
  void start() {
    host = test::start_serve(QUORVEL_BINARY, {"APPDATA=" + (dir / "appdata").string()}, [user = user] {
      if (::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(126);
      const rlimit limit{limit_tasks, limit_tasks};
      ::setrlimit(RLIMIT_NPROC, &limit);
    });
    ASSERT_GT(host.port, 0) << host.line;
    client = std::make_unique<test::HostClient>(host.port, host.token);
    events = std::make_unique<test::EventStream>(host.port, host.token);
    ASSERT_TRUE(client->call("cmd_scan_source", {{"source", (dir / "V").string()}}).ok);
  }
  // Processes of the same user that only wait, until the user's tasks leave room for `room` more
  // threads of the host: the limit counts every task of the user.
  void leave_room(int room) {
    // The threads the scan started may still be coming up after its answer: the count is taken
    // once it has held still for a while.
    int host_threads = threads_of(host.pid);
    for (int still = 0, i = 0; still < 5 && i < 500; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const int now = threads_of(host.pid);
      still = now == host_threads ? still + 1 : 0;
      host_threads = now;
    }
    ASSERT_GT(host_threads, 0);
    for (int n = host_threads + static_cast<int>(fillers.size()); n < static_cast<int>(limit_tasks) - room; ++n) {
      int switched[2];
      ASSERT_EQ(::pipe(switched), 0);
      const pid_t f = ::fork();
      if (f == 0) {
        if (::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(126);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // gone with the test, however it ends
        ignore_error(::write(switched[1], "u", 1), "a parent that missed it fails its own wait");
        for (;;) ::pause();
      }
      ASSERT_GT(f, 0);
      fillers.push_back(f);
      // It counts once it is the user's.
      char c = 0;
      ::close(switched[1]);
      ASSERT_EQ(::read(switched[0], &c, 1), 1);
      ::close(switched[0]);
    }
  }
  test::HostReply start_copy() {
    return client->call("cmd_start_copy", {{"selection", test::selection_arg(test::checked_selection({"A"}))}, {"dest", (dir / "dest").string()}});
  }

  static constexpr rlim_t limit_tasks = 200;
  std::vector<pid_t> fillers;
  uid_t user = 0;
  test::TempDir dir;
  test::Served host;
  std::unique_ptr<test::HostClient> client;
  std::unique_ptr<test::EventStream> events;
};

TEST_F(LimitedHost, AJobThreadThatCannotStartIsRefusedInTheReply) {
  user = job_thread_test_user;
  start();
  leave_room(0);  // none for the job thread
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

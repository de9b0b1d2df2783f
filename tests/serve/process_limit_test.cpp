// `quorvel --serve` under a process limit (what `ulimit -u` sets), run as a user of its own so
// that the limit binds: a start whose job thread cannot be made is refused in its reply, the
// host answers on and stops cleanly; at every limit the host either refuses to start, in one
// line with exit status 1, or answers every command (the scan and the listings with the same
// replies as with room to spare) and stops cleanly.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "model/ignore_error.h"
#include "support/selection_args.h"
#include "support/serve_client.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Users no one else runs as: the limit counts every thread of the user.
constexpr uid_t job_thread_test_user = 64918;
constexpr uid_t limit_sweep_test_user = 64919;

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
  // The host as its own user under `limit`, its standard error in `errors`; not waited for.
  test::Served start_under(rlim_t limit, const fs::path& errors) {
    return test::start_serve(QUORVEL_BINARY, {"APPDATA=" + (dir / "appdata").string()}, [user = user, limit, errors] {
      const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::dup2(fd, 2) < 0) ::_exit(125);
      if (::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(126);
      const rlimit l{limit, limit};
      if (::setrlimit(RLIMIT_NPROC, &l) != 0) ::_exit(124);
    });
  }
  // More wheels, with media categories and ROM folders of files and game folders, so that the
  // scan, the listing and the plan have work for the pool.
  void more_wheels() {
    std::string menu = "<menu>\n  <game name=\"A\"/>\n";
    for (const char* w : {"B", "C", "D"}) {
      menu += fmt::format("  <game name=\"{}\"/>\n", w);
      const fs::path roms = dir / "roms" / w;
      test::write_file(dir / "V/Settings" / fmt::format("{}.ini", w), "[exe info]\r\nrompath=" + roms.string() + "\r\nromextension=zip\r\n");
      for (int k = 0; k < 6; ++k) {
        for (const char* media : {"Images/Wheel", "Images/Artwork1", "Video"})
          test::write_file(dir / "V/Media" / w / media / fmt::format("g{}.png", k), std::string(10 + k, 'm'));
        test::write_file(roms / fmt::format("g{}.zip", k), std::string(20 + k, 'r'));
        test::write_file(roms / fmt::format("set{}", k) / "disc1.bin", std::string(30 + k, 'd'));
        test::write_file(roms / fmt::format("set{}", k) / "extra/disc2.bin", "d2");
      }
    }
    test::write_file(dir / "V/Databases/Main Menu/Main Menu.xml", menu + "</menu>\n");
    test::open_tree_to_others(dir.path());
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

TEST_F(LimitedHost, AtEveryLimitTheHostAnswersEveryCommandOrRefusesToStartInOneLine) {
  user = limit_sweep_test_user;
  more_wheels();
  const json scan_args = {{"source", (dir / "V").string()}};
  const json listing_args = {{"source", (dir / "V").string()}, {"wheel", "C"}};
  // The replies with room to spare.
  std::string scan_reply, listing_reply;
  {
    auto roomy = start_under(limit_tasks, dir / "roomy.err");
    ASSERT_GT(roomy.port, 0) << roomy.line;
    test::HostClient c(roomy.port, roomy.token);
    scan_reply = c.call("cmd_scan_source", scan_args).body;
    listing_reply = c.call("cmd_list_rom_entities", listing_args).body;
    EXPECT_EQ(test::stop(roomy, SIGTERM), 0);
  }
  ASSERT_NE(scan_reply.find("\"name\":\"D\""), std::string::npos) << scan_reply;

  const auto sel = test::selection_arg(test::checked_selection({"A", "B", "C", "D"}));
  const json copy_args = {{"selection", sel}, {"dest", (dir / "dest").string()}};
  // A start either runs a job to its end or is refused in its reply, and a refusal frees the slot.
  const auto start_is_answered = [&](test::HostClient& c, test::EventStream& events, std::size_t& finished) {
    auto reply = c.call("cmd_start_copy", copy_args);
    if (!reply.ok) {
      EXPECT_EQ(reply.value().value("kind", ""), "other") << reply.body;
      EXPECT_TRUE(reply.value().value("message", "").starts_with("the copy job could not be started: ")) << reply.body;
      return;
    }
    ++finished;
    const auto ended = [](const std::vector<test::HostEvent>& seen) {
      return static_cast<std::size_t>(std::ranges::count_if(seen, [](const test::HostEvent& e) {
        return e.name == "copy://progress" && e.data["kind"] == "finished";
      }));
    };
    EXPECT_EQ(ended(events.wait_until([&](const auto& seen) { return ended(seen) == finished; })), finished)
        << "the job never ended";
  };

  std::optional<rlim_t> lowest_start;
  for (rlim_t limit = 1; limit <= 24; ++limit) {
    SCOPED_TRACE(testing::Message() << "ulimit -u " << limit);
    const fs::path errors = dir / fmt::format("limit-{}.err", limit);
    auto served = start_under(limit, errors);
    if (served.port == 0) {
      int status = 0;
      ASSERT_EQ(::waitpid(served.pid, &status, 0), served.pid);
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_FALSE(lowest_start) << "refused above a limit that let it start";
      std::ifstream in(errors);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(std::ranges::count(text, '\n'), 1) << text;
      EXPECT_TRUE(text.starts_with("quorvel: cannot start ") || text.starts_with("unable to create thread with 8MiB stack: "))
          << text;
      EXPECT_NE(text.find("Resource temporarily unavailable"), std::string::npos) << text;
      continue;
    }
    if (!lowest_start) lowest_start = limit;
    {
      test::HostClient c(served.port, served.token);
      test::EventStream events(served.port, served.token);
      EXPECT_EQ(c.call("cmd_scan_source", scan_args).body, scan_reply);
      EXPECT_EQ(c.call("cmd_list_rom_entities", listing_args).body, listing_reply);
      std::size_t finished = 0;
      for (int attempt = 0; attempt < 2; ++attempt) start_is_answered(c, events, finished);
      EXPECT_EQ(c.call("cmd_scan_source", scan_args).body, scan_reply);
      EXPECT_TRUE(c.call("cmd_list_profiles").ok);
    }
    EXPECT_EQ(test::stop(served, SIGTERM), 0) << "the host did not stop cleanly";
  }
  ASSERT_TRUE(lowest_start) << "no limit up to 24 let the host start";
}

}  // namespace
}  // namespace quorvel

// The window's page stopped during a copy (its web process held with SIGSTOP): the host drops it
// after the stall limit, as the loopback host drops a stream that takes nothing, the job goes on
// and ends without it, and once the page runs again it hears once that events were lost.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/command_call.h"
#include "support/installation_builder.h"
#include "support/selection_args.h"
#include "window_harness.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The processes whose parent is this one and whose name is WebKit's web process.
std::vector<pid_t> web_processes() {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
    const std::string comm = stat.substr(open + 1, close - open - 1);
    const pid_t parent = static_cast<pid_t>(std::stol(stat.substr(close + 4)));  // ") S PPID"
    if (parent == getpid() && comm.starts_with("WebKitWebProces")) out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

// Holds the processes stopped while it lives.
struct Stopped {
  std::vector<pid_t> pids;
  explicit Stopped(std::vector<pid_t> p) : pids(std::move(p)) {
    for (pid_t pid : pids) kill(pid, SIGSTOP);
  }
  void resume() {
    for (pid_t pid : pids) kill(pid, SIGCONT);
    pids.clear();
  }
  ~Stopped() { resume(); }
};

// The copy log's lines of the ROM files copied.
std::size_t roms_logged(const fs::path& folder) {
  std::size_t n = 0;
  for (const auto& f : fs::directory_iterator(folder)) {
    if (!f.path().filename().string().starts_with("Quorvel-")) continue;
    std::ifstream in(f.path());
    for (std::string line; std::getline(in, line);) n += line.starts_with("COPY ") && line.ends_with(".zip");
  }
  return n;
}

TEST(WindowStoppedPage, TheJobGoesOnAndEndsAndThePageHearsOnceThatEventsWereLost) {
  // Long names: the job's events are far more than may wait for the page.
  constexpr int files = 4000;
  test::InstallationBuilder install;
  install.main_menu({"Bulk"});
  std::vector<test::FileEntry> entries;
  for (int i = 0; i < files; ++i)
    entries.push_back({std::string(120, 'n') + std::to_string(100000 + i) + ".zip", 1});
  auto roms = install.rom_folder(install.base() / "roms", entries);
  install.settings_ini("Settings", "Bulk", roms.string(), "zip");
  const fs::path dest = install.base() / "dest";

  test::WindowHarness w({}, nullptr, EventBatchBounds{.max_pending = 64u << 10, .stall = 1000ms});
  ASSERT_TRUE(w.open());
  std::atomic<bool> finished{false};
  auto seen = w.core()->events.subscribe([&](const std::string& event, const std::string& payload) {
    if (event == "copy://progress" && payload.find(R"("kind":"finished")") != std::string::npos) finished = true;
  });
  auto r = w.page(R"(
    const q = window.__QUORVEL__;
    window.seen = {copy: 0, lost: 0, copyAfterLost: 0, finished: 0};
    const onCopy = q.transformCallback((d) => {
      seen.copy++;
      if (seen.lost) seen.copyAfterLost++;
      if (d.payload.kind === "finished") seen.finished++;
    });
    const onLost = q.transformCallback(() => seen.lost++);
    await q.invoke("plugin:event|listen", {event: "copy://progress", target: {kind: "Any"}, handler: onCopy});
    await q.invoke("plugin:event|listen", {event: "shell://events-lost", target: {kind: "Any"}, handler: onLost});
    const scan = await q.invoke("cmd_scan_source", {source: )" +
                  nlohmann::json(install.root().string()).dump() + R"(});
    return scan.wheels.length;)");
  ASSERT_TRUE(r.ok) << r.value;
  ASSERT_EQ(r.value, 1);

  auto pids = web_processes();
  if (pids.empty()) GTEST_SKIP() << "the page's web process is not a child of this process here";
  Stopped stopped(pids);
  auto started = test::call_command(w.core(), "cmd_start_copy",
                                    {{"selection", test::selection_arg(test::checked_selection({"Bulk"}))},
                                     {"dest", dest.string()}});
  ASSERT_TRUE(started.reply && started.reply->ok) << (started.reply ? started.reply->body : "no reply");
  // The stop lasts far longer than the job needs once the page no longer holds it.
  EXPECT_TRUE(w.run_until([&] { return finished.load(); }, 120)) << "the job did not end while the page was stopped";
  w.core()->events.unsubscribe(seen);
  EXPECT_EQ(roms_logged(dest), static_cast<std::size_t>(files)) << "the copy log misses files";

  stopped.resume();
  auto heard = w.page(R"(
    for (let i = 0; i < 500 && !seen.lost; i++) await new Promise((ok) => setTimeout(ok, 20));
    await new Promise((ok) => setTimeout(ok, 300));  // whatever else comes, comes meanwhile
    return seen;)");
  ASSERT_TRUE(heard.ok) << heard.value;
  EXPECT_EQ(heard.value["lost"], 1) << heard.value;
  EXPECT_EQ(heard.value["copyAfterLost"], 0) << "the stopped page was sent more events: " << heard.value;
  EXPECT_EQ(heard.value["finished"], 0) << heard.value;
  EXPECT_LT(heard.value["copy"].get<int>(), files) << heard.value;
}

}  // namespace
}  // namespace quorvel

// The product's page in the window sorts names the same under any locale of the machine: the
// wheel list sorted by name and the ROM picker's grid, under LANG=C.UTF-8 (the default of many
// small systems, whose collation puts every capital first) and under LANG=en_US.UTF-8. The web
// view takes its language when it starts, so each locale runs in a process of its own: this test
// starts its own executable again, which then acts as the page's reader (QUORVEL_NAME_ORDER_OUT
// set) and writes what it saw. Skipped while the build has no page to embed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/page_assets.h"
#include "support/installation_builder.h"
#include "support/temp_dir.h"
#include "window_harness.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::vector<std::string> kWheels = {"zeta",  "ALPHA Arcade", "Zeta",  "_underscore", "a&b Games", "alpha",
                                          "Élan",  "Elan",         "beta",  "Game 10",     "Game 2"};
const std::vector<std::string> kRoms = {"zeta.zip", "ALPHA.zip", "_under.zip", "a&b.zip", "alpha.zip", "Beta.zip", "beta.zip"};
// The wheel whose ROM folder the picker shows.
const char* const kRomWheel = "beta";

// In the reader process: scans SOURCE in the window, sorts the list by name, opens the ROM picker
// and gives the page's language and both orders.
json read_orders(const std::string& source) {
  test::WindowHarness w(nullptr, &embedded_page_assets());
  if (!w.open()) return {{"error", "the window did not open"}};
  auto scanned = w.scan_source(source);
  if (scanned.value != json(kWheels.size())) return {{"error", scanned.value}};
  auto r = w.page(R"(
    const wait = async (done, what) => {
      for (let i = 0; i < 1000 && !done(); i++) await new Promise((r) => setTimeout(r, 10));
      if (!done()) throw 'the page shows no ' + what;
    };
    const rows = () => [...document.querySelectorAll('.list .row')];
    document.querySelector('.list .head .sortable').click();
    await new Promise((r) => requestAnimationFrame(r));
    // From the top down as drawn: the rows' elements stand in any order.
    const wheels = rows().sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top)).map((r) => r.dataset.wheel);
    rows().find((r) => r.dataset.wheel === )" + json(kRomWheel).dump() + R"().querySelector('.name').click();
    const open = () => [...document.querySelectorAll('aside button')].find((b) => b.textContent.includes('Open ROM Picker'));
    await wait(open, 'ROM picker button');
    open().click();
    await wait(() => document.querySelectorAll('.picker .cell').length === )" + std::to_string(kRoms.size()) + R"(, 'ROM cells');
    const roms = [...document.querySelectorAll('.picker .cell .ename')].map((e) => e.textContent);
    return {language: navigator.language, wheels, roms};)");
  if (!r.ok) return {{"error", r.value}};
  return r.value;
}

// Runs this executable again as the reader under LANG=`lang`, with no other locale variable set.
json orders_under(const std::string& lang, const fs::path& source, const fs::path& out) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    std::string name = v.substr(0, v.find('='));
    if (name == "LANG" || name == "LANGUAGE" || name.starts_with("LC_") || name.starts_with("QUORVEL_NAME_ORDER_")) continue;
    env.push_back(v);
  }
  env.push_back("LANG=" + lang);
  env.push_back("QUORVEL_NAME_ORDER_OUT=" + out.string());
  env.push_back("QUORVEL_NAME_ORDER_SOURCE=" + source.string());
  std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=WindowNameOrder.SameUnderAnyLocale"};
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  fs::remove(out);
  pid_t pid = ::fork();
  if (pid == 0) {
    // The reader's own test report would only repeat this test's name.
    if (FILE* null = std::fopen("/dev/null", "w")) ::dup2(::fileno(null), STDOUT_FILENO);
    ::execve("/proc/self/exe", argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty()) return {{"error", "the reader under " + lang + " wrote nothing (exit status " + std::to_string(status) + ")"}};
  return json::parse(text, nullptr, false);
}

TEST(WindowNameOrder, SameUnderAnyLocale) {
  if (embedded_page_assets().files.empty()) GTEST_SKIP() << "no page was built into this executable";
  if (const char* out = std::getenv("QUORVEL_NAME_ORDER_OUT")) {
    std::ofstream(out) << read_orders(std::getenv("QUORVEL_NAME_ORDER_SOURCE")).dump();
    return;
  }

  test::InstallationBuilder inst;
  inst.main_menu(kWheels);
  for (const auto& name : kWheels) inst.media_file(name, "Images/Wheel/w.png", 10);
  std::vector<test::FileEntry> files;
  for (const auto& name : kRoms) files.push_back({name, 10});
  inst.settings_ini("Settings", kRomWheel, inst.rom_folder(inst.base() / "roms", files).string(), "zip");

  const std::vector<std::string> wheels = {"_underscore", "a&b Games", "alpha", "ALPHA Arcade", "beta", "Elan",
                                           "Élan",        "Game 10",   "Game 2", "zeta",        "Zeta"};
  const std::vector<std::string> roms = {"_under.zip", "a&b.zip", "alpha.zip", "ALPHA.zip", "beta.zip", "Beta.zip", "zeta.zip"};
  // The two languages the web view took: the locales did differ.
  const std::vector<std::pair<std::string, std::string>> locales = {{"C.UTF-8", "C"}, {"en_US.UTF-8", "en-US"}};
  for (const auto& [lang, language] : locales) {
    SCOPED_TRACE(lang);
    json seen = orders_under(lang, inst.root(), inst.base() / "orders.json");
    ASSERT_FALSE(seen.is_discarded());
    ASSERT_FALSE(seen.contains("error")) << seen["error"];
    EXPECT_EQ(seen["language"], language);
    EXPECT_EQ(seen["wheels"].get<std::vector<std::string>>(), wheels);
    EXPECT_EQ(seen["roms"].get<std::vector<std::string>>(), roms);
  }
}

}  // namespace
}  // namespace quorvel

// `quorvel` as a desktop user meets it, on a virtual display of its own with a window manager:
// one window "Quorvel" of 1200 x 800 that cannot be made smaller than 900 x 600, with its icon
// and the embedded page drawn (screenshot kept in artifacts/), no menu on a right-click in the
// wheel list and the editing menu in a text field (screenshots of both kept), closed with
// Alt+F4 or SIGTERM.
// Without a display, start-up stops with exit code 101.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "support/installation_builder.h"

namespace {

struct Ran {
  int exit_code = -1;
  std::string out;
};

// Runs a shell command line and collects its standard output.
Ran run_command(const std::string& line) {
  Ran r;
  FILE* p = popen(line.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::map<std::string, std::string> key_values(const std::string& text) {
  std::map<std::string, std::string> kv;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (auto eq = line.find('='); eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
    pos = end + 1;
  }
  return kv;
}

TEST(WindowProcess, OpensOneWindowMainShowingThePage) {
  namespace fs = std::filesystem;
  fs::path script = fs::path(__FILE__).parent_path() / "window_session.sh";
  fs::create_directories(QUORVEL_ARTIFACTS);
  fs::path shot = fs::path(QUORVEL_ARTIFACTS) / "window-main.png";
  fs::path scanned = fs::path(QUORVEL_ARTIFACTS) / "window-scanned.png";
  fs::remove(shot);
  fs::remove(scanned);
  fs::remove(fs::path(QUORVEL_ARTIFACTS) / "window-scanned-list-menu.png");
  fs::remove(fs::path(QUORVEL_ARTIFACTS) / "window-scanned-field-menu.png");
  // A wheel with media and ROMs, and one with neither, so that the scanned page shows its symbols.
  quorvel::test::InstallationBuilder inst;
  inst.main_menu({"Arcade", "Bare"});
  inst.media_file("Arcade", "Images/Wheel/arcade.png", 50);
  inst.settings_ini("Settings", "Arcade", inst.rom_folder(inst.base() / "roms/Arcade", {{"a.zip", 10}}).string());
  // A display of its own, so that its window manager meets no other test's.
  auto r = run_command("xvfb-run -a -s '-screen 0 1600x1000x24' '" + script.string() + "' '" QUORVEL_BINARY "' '" +
                       shot.string() + "' '" + inst.root().string() + "' '" + scanned.string() + "' 2>&1");
  auto kv = key_values(r.out);
  SCOPED_TRACE(r.out);
  ASSERT_FALSE(kv["window"].empty()) << "no window appeared";
  EXPECT_EQ(kv["windows"], "1");
  EXPECT_EQ(kv["title"], "Quorvel");
  EXPECT_EQ(kv["size"], "1200x800");
  EXPECT_EQ(kv["min"], "900x600");
  EXPECT_EQ(kv["icon"], "32x32");
  EXPECT_EQ(kv["page_pixel"], "srgb(26,29,35)") << "the page's background did not show";
  EXPECT_EQ(kv["screenshot"], shot.string());
  EXPECT_GT(fs::exists(shot) ? fs::file_size(shot) : 0, 1000u);
  EXPECT_EQ(kv["scanned_screenshot"], scanned.string());
  // No menu (so no Reload) on the wheel list; a text field still has its editing menu.
  EXPECT_EQ(kv["popups_list"], kv["popups_before"]);
  ASSERT_FALSE(kv["popups_before"].empty());
  ASSERT_FALSE(kv["popups_field"].empty());
  EXPECT_GT(std::stoi(kv["popups_field"]), std::stoi(kv["popups_before"])) << "the text field showed no menu";
  EXPECT_EQ(kv["popups_closed"], kv["popups_before"]) << "the field's menu did not close";
  EXPECT_FALSE(kv["list_menu_screenshot"].empty());
  EXPECT_FALSE(kv["field_menu_screenshot"].empty());
  EXPECT_EQ(kv["shrunk"], "900x600") << "the window manager let it get smaller than its minimum";
  EXPECT_EQ(kv["exit"], "0");
  EXPECT_EQ(kv["term_exit"], "0");
}

TEST(WindowProcess, WithoutADisplayStartupStopsWith101) {
  auto r = run_command("env -u DISPLAY -u WAYLAND_DISPLAY '" QUORVEL_BINARY "' 2>&1 >/dev/null");
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.out, "error while running the application: cannot open the display\n");
}

}  // namespace

// Profile benchmark: one ROM folder choice with many per-entry overrides, as "Select filtered"
// writes them. Times cmd_save_profile, cmd_load_profile and one cmd_compute_selection_sizes
// call carrying the same selection, each as a host runs it: the request text parsed, the
// command dispatched, the reply written.
//
//   bench_profile [entries]    (default: 100000; profiles go to a fresh folder in $TMPDIR)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "commands/selection_json.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

// The one key that ties the built scan to the selection: it is the wheel's ROM path and folder
// key, the rom_roots key and the rom_folder_sel key.
constexpr const char* kRomKey = "/roms/mame";

// Keeps the outcome a command delivers instead of sending it anywhere; run reads ok and body right
// after dispatch_command returns, so a command that has not replied by then counts as failed.
class KeptReply : public ReplyChannel {
 public:
  bool ok = false;
  std::string body;

 protected:
  void deliver(bool success, std::string text) override {
    ok = success;
    body = std::move(text);
  }
};

// k = 7 gives "game title 000007 (world).zip"; the scan index and the overrides are built from the
// same names.
std::string entry_name(int k) { return fmt::format("game title {:06d} (world).zip", k); }

// A scan cache of one wheel "MAME" whose single ROM root lists entries files of 4096 + k % 977
// bytes (4096 to 5072). Its total_bytes is summed from the same sizes, so the root's total agrees
// with its files.
ScanCache scan_with_rom_folder(int entries) {
  ScanCache cache;
  cache.result.vl_root = "/velarro";
  WheelScan wheel;
  wheel.name = "MAME";
  wheel.rom_paths = {kRomKey};
  wheel.rom_folder_keys = {kRomKey};
  cache.result.wheels.push_back(wheel);
  cache.wheel_names = {"MAME"};
  WheelIndex index;
  index.rom_folder_keys = {kRomKey};
  index.media_stems_in_rom = {{}};
  cache.wheel_index["MAME"] = std::move(index);
  RomRootIndex root;
  FlatByteMap::Builder files;
  for (int k = 0; k < entries; ++k) {
    files.add(entry_name(k), 4096 + static_cast<std::uint64_t>(k % 977));
    root.total_bytes += 4096 + static_cast<std::uint64_t>(k % 977);
  }
  root.files = files.build();
  cache.rom_roots[kRomKey] = std::move(root);
  return cache;
}

Selection selection_with_overrides(int entries) {
  Selection sel;
  sel.schema = 2;
  sel.source = "/velarro";
  sel.destination = "/build";
  sel.global = SelGlobal::all(true);
  sel.wheels["MAME"].checked = true;
  RomFolderSel& folder = sel.rom_folder_sel[kRomKey];
  folder.default_on = false;
  // The folder is off by default, and every entry gets its own override, on unless k is a multiple
  // of 3: for 100,000 entries that is 66,666 on and 33,334 off.
  for (int k = 0; k < entries; ++k) folder.overrides[entry_name(k)] = k % 3 != 0;
  return sel;
}

double seconds_of(const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes its argument by value, so sorting leaves the caller's timings alone; with 5 runs it is the
// third smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;
  const char* tmp = std::getenv("TMPDIR");
  // A folder per process id, removed at the end; APPDATA points the profile commands at it, and
  // that is where the profile file is looked for below.
  const fs::path appdata = fs::path(tmp && *tmp ? tmp : "/tmp") / fmt::format("quorvel-profile-bench-{}", ::getpid());
  ::setenv("APPDATA", appdata.c_str(), 1);

  auto core = std::make_shared<ShellCore>();
  auto state = std::make_shared<AppState>();
  core->state.manage(state);
  // The kept scan goes into the state the core manages, so the size command has a scan to count
  // against.
  state->scan.with([&](KeptScan& slot) { slot = std::make_shared<const ScanCache>(scan_with_rom_folder(entries)); });

  const Selection sel = selection_with_overrides(entries);
  // The selection as the compact JSON that the load check compares against, parsed back into a
  // value so each request embeds it.
  const nlohmann::json selection_value = nlohmann::json::parse(selection_to_compact_json(sel));
  const std::string save_request = nlohmann::json{{"name", "bench"}, {"selection", selection_value}}.dump();
  const std::string load_request = nlohmann::json{{"name", "bench"}}.dump();
  const std::string sizes_request = nlohmann::json{{"args", {{"selection", selection_value}}}}.dump();

  // Each timed call parses the request text, dispatches the command and keeps the reply body, as a
  // host would; any failure ends the program.
  auto run = [&](const char* cmd, const std::string& request) {
    auto reply = std::make_shared<KeptReply>();
    dispatch_command(Invoke{cmd, nlohmann::json::parse(request), reply, AppHandle(core)});
    if (!reply->ok) {
      fmt::print(stderr, "{} failed\n", cmd);
      std::exit(1);
    }
    return std::move(reply->body);
  };

  std::vector<double> save_t, load_t, sizes_t;
  std::string loaded, sizes_reply;
  // Five rounds of sizes, then save, then load, so each load reads the profile the save just
  // before it wrote.
  for (int i = 0; i < 5; ++i) {
    sizes_t.push_back(seconds_of([&] { sizes_reply = run("cmd_compute_selection_sizes", sizes_request); }));
    save_t.push_back(seconds_of([&] { run("cmd_save_profile", save_request); }));
    load_t.push_back(seconds_of([&] { loaded = run("cmd_load_profile", load_request); }));
  }
  if (loaded != selection_to_compact_json(sel)) {
    fmt::print(stderr, "the loaded profile differs from the saved selection\n");
    return 1;
  }
  const auto profile_bytes = fs::file_size(appdata / "Quorvel" / "profiles" / "bench.json");
  fs::remove_all(appdata);

  const double sizes = median(sizes_t);
  fmt::print("profile of {} ROM entry overrides: {} bytes on disk, loads with every entry\n", entries, profile_bytes);
  fmt::print("cmd_compute_selection_sizes: median {:.3f} s ({})\n", sizes, sizes_reply);
  fmt::print("cmd_save_profile:            median {:.3f} s  = {:.2f} x sizes\n", median(save_t), median(save_t) / sizes);
  fmt::print("cmd_load_profile:            median {:.3f} s  = {:.2f} x sizes\n", median(load_t), median(load_t) / sizes);
  return 0;
}

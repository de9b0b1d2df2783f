// The ScanResult reply: members in field order, paths as their text.
#include "scan/scan_result_json.h"

#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

// The fallback after the switch answers a value outside the listed enumerators.
const char* rom_source_name(RomSource s) {
  switch (s) {
    case RomSource::SystemIni: return "SystemIni";
    case RomSource::RocketLauncher: return "RocketLauncher";
    case RomSource::LearnedPattern: return "LearnedPattern";
    case RomSource::None: return "None";
  }
  return "None";
}

// The ordered JSON keeps insertion order, so the members come out in the struct's field order.
nlohmann::ordered_json wheel_json(const WheelScan& w) {
  nlohmann::ordered_json o;
  o["name"] = w.name;
  o["in_main_menu"] = w.in_main_menu;
  o["has_media_folder"] = w.has_media_folder;
  o["media_size_full"] = w.media_size_full;
  o["media_size_min"] = w.media_size_min;
  auto paths = nlohmann::ordered_json::array();
  // Each path goes in as its native text; whether it is valid UTF-8 is only checked when the whole
  // reply is written.
  for (const auto& p : w.rom_paths) paths.push_back(p.native());
  o["rom_paths"] = std::move(paths);
  o["rom_folder_keys"] = w.rom_folder_keys;
  o["rom_size_full"] = w.rom_size_full;
  o["rom_ext"] = w.rom_ext;
  o["rom_source"] = rom_source_name(w.rom_source);
  auto refs = nlohmann::ordered_json::array();
  // Each artwork reference is widened to unsigned so it is written as a plain JSON number.
  for (auto n : w.artwork_refs) refs.push_back(static_cast<unsigned>(n));
  o["artwork_refs"] = std::move(refs);
  return o;
}

}  // namespace

// The whole tree is built first and written once, so a single bad text anywhere fails the reply as
// a whole instead of giving part of it.
std::expected<std::string, std::string> scan_result_to_json(const ScanResult& result) {
  nlohmann::ordered_json o;
  o["vl_root"] = result.vl_root.native();
  auto wheels = nlohmann::ordered_json::array();
  for (const auto& w : result.wheels) wheels.push_back(wheel_json(w));
  o["wheels"] = std::move(wheels);
  o["frontend_size"] = result.frontend_size;
  o["main_menu_size"] = result.main_menu_size;
  o["settings_dirs"] = result.settings_dirs;
  o["rom_resolver_warnings"] = result.rom_resolver_warnings;
  try {
    // The writer checks every text; a path that is not valid UTF-8 fails here.
    return o.dump();
  } catch (const nlohmann::json::exception& e) {
    // The failure carries the JSON library's own message, which names the problem with the text.
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace quorvel

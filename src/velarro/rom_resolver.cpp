// ROM folder resolution for one wheel, in the fixed order settings files, RocketLauncher,
// learned pattern.
#include "velarro/rom_resolver.h"

#include <array>
#include <system_error>

#include "platform/text.h"
#include "velarro/exe_info.h"
#include "velarro/rl_emulators.h"
#include "velarro/split_list.h"
#include "velarro/unicode_text.h"

namespace quorvel::velarro {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::string_view, 3> kSettingsFolders = {"Settings_Android", "Settings_Windows", "Settings"};

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Final sigma is the one context-dependent lower-case mapping of the root locale; folding it
// into the plain sigma makes a substring test a safe first filter for the exact search.
std::string fold_final_sigma(std::string text) {
  constexpr std::string_view kFinal = "\xCF\x82", kPlain = "\xCF\x83";
  for (std::size_t at = text.find(kFinal); at != std::string::npos; at = text.find(kFinal, at + 2))
    text.replace(at, 2, kPlain);
  return text;
}

}  // namespace

std::vector<std::string> split_rom_paths(std::string_view rompath) { return split_bar_list(rompath); }

bool is_share_form(std::string_view e) {
  auto sep = [](char c) { return c == '/' || c == '\\'; };
  return e.size() >= 2 && sep(e[0]) && sep(e[1]);
}

bool is_absolute_rom_entry(std::string_view e) {
  if (e.size() >= 2 && is_ascii_letter(e[0]) && e[1] == ':') return true;
  return e.starts_with(R"(\\)") || e.starts_with('/');
}

std::optional<fs::path> rom_entry_path(std::string_view entry, const fs::path& base) {
  std::string text(entry);
#ifdef _WIN32
  if (is_absolute_rom_entry(text)) return fs::path(text);
  for (char& c : text)
    if (c == '/') c = '\\';
  return base / fs::path(text);
#else
  if (is_absolute_rom_entry(text)) {
    // Drive letters and \\server shares do not exist here; only "/" paths can name a folder.
    // A share keeps its form when a launcher file's backslashes have become "//name/...".
    if (!text.starts_with('/') || is_share_form(text)) return std::nullopt;
    return fs::path(text);
  }
  for (char& c : text)
    if (c == '\\') c = '/';
  return base / fs::path(text);
#endif
}

std::optional<fs::path> resolve_rom_entry(std::string_view entry, const fs::path& base, const PathLookup& lookup) {
  auto formed = rom_entry_path(entry, base);
  if (!formed) return std::nullopt;
  auto found = lookup.find(*formed);
  if (!found) return std::nullopt;
  fs::path path = lookup.identity(*found);
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return std::nullopt;
  return path;
}

std::vector<fs::path> resolve_rom_entries(const std::vector<std::string>& entries, const fs::path& base,
                                          const PathLookup& lookup) {
  std::vector<fs::path> folders;
  for (const std::string& entry : entries)
    if (auto folder = resolve_rom_entry(entry, base, lookup)) folders.push_back(std::move(*folder));
  return folders;
}

std::optional<std::string> rom_pattern_from(std::string_view text, std::string_view wheel) {
  if (wheel.empty()) return std::nullopt;
  const std::string target = unicode_lowercase(wheel);
  if (fold_final_sigma(unicode_lowercase(text)).find(fold_final_sigma(target)) == std::string::npos)
    return std::nullopt;
  // Lower-casing never turns a character into nothing, so a matching run has at most as many
  // characters as the lower-cased name.
  const std::size_t max_chars = character_boundaries(target).size() - 1;
  const std::vector<std::size_t> cuts = character_boundaries(text);
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    for (std::size_t j = i + 1; j < cuts.size() && j - i <= max_chars; ++j) {
      if (unicode_lowercase(text.substr(cuts[i], cuts[j] - cuts[i])) == target)
        return std::string(text.substr(0, cuts[i])) + "%s" + std::string(text.substr(cuts[j]));
    }
  }
  return std::nullopt;
}

void learn_rom_pattern(RomResolver& resolver, const std::vector<fs::path>& folders, std::string_view wheel) {
  if (resolver.learned_pattern) return;
  for (const fs::path& folder : folders) {
    if (auto pattern = rom_pattern_from(display_text(folder), wheel)) {
      resolver.learned_pattern = std::move(*pattern);
      return;
    }
  }
}

std::string apply_rom_pattern(std::string_view pattern, std::string_view wheel) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern.substr(i, 2) == "%s") {
      out += wheel;
      i += 2;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

RomResolution resolve_rom_paths(const fs::path& root, std::string_view wheel, RomResolver& resolver,
                                const PathLookup& lookup) {
  RomResolution res;
  // A name holding a NUL byte cannot name a file; the system call would see only its start.
  if (wheel.find('\0') != std::string_view::npos) return res;
  const std::string wheel_name(wheel);

  for (std::string_view folder : kSettingsFolders) {
    // The exact name is read first; only a file not read is looked for in other letter case.
    const fs::path asked = root / folder / fs::path(wheel_name + ".ini");
    auto info = read_exe_info(asked);
    if (!info) {
      if (auto other = lookup.find_missing(asked); other && *other != asked) info = read_exe_info(*other);
    }
    if (!info) continue;  // unreadable or malformed: no values
    if (res.rom_ext.empty() && !info->romextension.empty()) res.rom_ext = info->romextension;
    if (info->rompath.empty()) continue;
    auto folders = resolve_rom_entries(split_rom_paths(info->rompath), root, lookup);
    if (!folders.empty()) {
      learn_rom_pattern(resolver, folders, wheel);
      res.rom_paths = std::move(folders);
      res.rom_source = RomSource::SystemIni;
      return res;
    }
  }

  const std::array<fs::path, 3> launchers = {root / "RocketLauncher", root / ".." / "RocketLauncher", root / ".." / ".." / "RocketLauncher"};
  for (const fs::path& launcher : launchers) {
    // The entries are read against the launcher folder as the drive spells it.
    auto dir = lookup.find(launcher);
    if (!dir) continue;
    const fs::path asked = *dir / "Settings" / fs::path(wheel_name) / "Emulators.ini";
    auto entries = read_rl_rom_paths(asked);
    if (entries && entries->empty()) {
      if (auto other = lookup.find_missing(asked); other && *other != asked) entries = read_rl_rom_paths(*other);
    }
    if (!entries || entries->empty()) continue;
    auto folders = resolve_rom_entries(*entries, *dir, lookup);
    if (!folders.empty()) {
      learn_rom_pattern(resolver, folders, wheel);
      res.rom_paths = std::move(folders);
      res.rom_source = RomSource::RocketLauncher;
      return res;
    }
  }

  if (resolver.learned_pattern) {
    auto folders = resolve_rom_entries({apply_rom_pattern(*resolver.learned_pattern, wheel)}, root, lookup);
    if (!folders.empty()) {
      res.rom_paths = std::move(folders);
      res.rom_source = RomSource::LearnedPattern;
      return res;
    }
  }
  return res;
}

}  // namespace quorvel::velarro

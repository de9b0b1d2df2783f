// Reads a launcher file line by line up to its first rom_path line.
#include "velarro/rl_emulators.h"

#include "platform/file_read.h"
#include "platform/text.h"
#include "velarro/ascii_case.h"
#include "velarro/file_caps.h"
#include "velarro/split_list.h"
#include "velarro/unicode_text.h"

namespace quorvel::velarro {

std::vector<std::string> split_rl_rom_paths(std::string_view value) {
  // Every backslash becomes "/", so a share entry "\\srv\roms" becomes "//srv/roms".
  std::vector<std::string> out = split_bar_list(value);
  for (std::string& entry : out)
    for (char& c : entry)
      if (c == '\\') c = '/';
  return out;
}

std::optional<std::string_view> rl_rom_path_value(std::string_view line) {
  // Leading white space and the ASCII case of "rom_path" are ignored, and blanks may stand before
  // "=". For example, "  ROM_Path = C:\A|D:\B " gives "C:\A|D:\B". "rom_paths=x" gives none,
  // because "s" comes before "=".
  line = trim_start_unicode(line);
  if (!starts_with_ignore_ascii_case(line, "rom_path")) return std::nullopt;
  auto rest = trim_start_unicode(line.substr(8));
  if (!rest.starts_with('=')) return std::nullopt;
  return trim_unicode(rest.substr(1));
}

std::expected<std::vector<std::string>, FsError> read_rl_rom_paths(const std::filesystem::path& emulators_ini) {
  auto f = open_regular_file(emulators_ini);
  if (!f) {
    // Only a missing file counts as having no folders; every other open failure is returned.
    if (f.error().code == std::errc::no_such_file_or_directory) return std::vector<std::string>{};
    return std::unexpected(f.error());
  }
  std::string line;
  char buf[8192];
  // This stays empty until a line settles the result: a match or a line that is not UTF-8.
  std::optional<std::expected<std::vector<std::string>, FsError>> result;
  // Handles one finished line; true when it settles the result (the match, or a bad line).
  auto finish_line = [&]() {
    // A CRLF line loses its CR before the checks.
    if (line.ends_with('\r')) line.pop_back();
    // Checked before the match, so a bad line ends the read with an error even if a rom_path line
    // follows it.
    if (!is_valid_utf8(line)) {
      result = std::unexpected(FsError{std::make_error_code(std::errc::illegal_byte_sequence)});
    } else if (auto value = rl_rom_path_value(line)) {
      result = split_rl_rom_paths(*value);
    }
    line.clear();
    return result.has_value();
  };
  const FsError too_large{std::make_error_code(std::errc::file_too_large)};
  std::size_t total = 0;
  while (true) {
    auto n = read_some(f->get(), buf, sizeof buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    // Beyond these caps the file is not a launcher file: it counts as unreadable.
    if ((total += *n) > kMaxSettingsFileBytes) return std::unexpected(too_large);
    std::string_view chunk(buf, *n);
    while (!chunk.empty()) {
      std::size_t lf = chunk.find('\n');
      std::string_view part = chunk.substr(0, lf);
      // A line is built across reads, and its cap is checked before each append, so a line longer
      // than the cap never grows past it.
      if (line.size() + part.size() > kMaxLauncherLineBytes) return std::unexpected(too_large);
      line.append(part);
      if (lf == std::string_view::npos) break;
      chunk.remove_prefix(lf + 1);
      if (finish_line()) return std::move(*result);
    }
  }
  // A last line without a line feed is still handled; an empty remainder is skipped.
  if (!line.empty() && finish_line()) return std::move(*result);
  // A file with no rom_path line, an empty one included, gives no folders rather than an error.
  return std::vector<std::string>{};
}

}  // namespace quorvel::velarro

// Reads rompath and romextension from a wheel's settings file.
#include "velarro/exe_info.h"

#include "velarro/ascii_case.h"
#include "platform/file_read.h"
#include "velarro/file_caps.h"
#include "velarro/ini_reader.h"

namespace quorvel::velarro {

// The first section whose name is "exe info" in any ASCII case supplies both values, and a parse
// failure passes through unchanged. Keys before the first header sit in a section without a name,
// which the check below skips.
std::expected<ExeInfo, ParseError> parse_exe_info(std::string_view text) {
  auto doc = parse_ini(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  ExeInfo info;
  for (const IniSection& section : doc->sections) {
    if (!section.name || !equals_ignore_ascii_case(*section.name, "exe info")) continue;
    for (const IniProperty& p : section.properties) {
      // Plain assignment, so a repeated key leaves its last value; every other key is ignored.
      if (equals_ignore_ascii_case(p.key, "rompath")) info.rompath = p.value;
      else if (equals_ignore_ascii_case(p.key, "romextension")) info.romextension = p.value;
    }
    // Later [exe info] sections are never read, even when this one lacks a key.
    break;
  }
  return info;
}

std::expected<ExeInfo, ReadError> read_exe_info(const std::filesystem::path& ini_file) {
  // The size cap makes a huge file fail here instead of reaching the parser. A read failure and a
  // parse failure both come back as a ReadError, told apart by its variant.
  auto text = read_whole_file(ini_file, kMaxSettingsFileBytes);
  if (!text) return std::unexpected(ReadError{text.error()});
  auto info = parse_exe_info(*text);
  if (!info) return std::unexpected(ReadError{std::move(info.error())});
  return std::move(*info);
}

}  // namespace quorvel::velarro

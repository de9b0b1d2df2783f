// Canonicalisation through the file system, and the pure rule for the \\?\ prefix.
#include "velarro/path_normalizer.h"

#include <array>
#include <system_error>

#include "velarro/ascii_case.h"

namespace quorvel::velarro {
namespace {

// The stem stops at the first dot and loses trailing blanks: "nul.txt" gives "nul" (reserved), and
// "COM1 .log" gives "COM1" (reserved).
bool is_reserved_device_name(std::string_view component) {
  // The device name counts also with an extension or trailing blanks ("nul.txt", "con ").
  std::string_view stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
  for (auto name : kPlain)
    if (equals_ignore_ascii_case(stem, name)) return true;
  // Only a three-letter prefix followed by exactly one ASCII digit counts, 0 included; "com10" and
  // "comx" do not.
  if (stem.size() == 4 && (starts_with_ignore_ascii_case(stem, "com") || starts_with_ignore_ascii_case(stem, "lpt")))
    return stem[3] >= '0' && stem[3] <= '9';
  return false;
}

// Components after the drive or share part, separated by "\".
bool components_survive_plain_form(std::string_view rest) {
  std::size_t start = 0;
  // Using <= lets the text after the last backslash be checked too. A trailing backslash or an
  // empty rest then yields a final empty component, which passes: "Games\Roms\" checks "Games",
  // "Roms" and "".
  while (start <= rest.size()) {
    std::size_t end = rest.find('\\', start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view c = rest.substr(start, end - start);
    if (c.empty()) {
      if (end != rest.size()) return false;  // "\\" inside the path
    } else if (c == "." || c == ".." || c.back() == '.' || c.back() == ' ' || is_reserved_device_name(c)) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string strip_verbatim_prefix(std::string_view text) {
  constexpr std::string_view kPrefix = R"(\\?\)";
  constexpr std::string_view kUnc = R"(\\?\UNC\)";
  // Under the prefix "/" is not a separator, so any "/" keeps the verbatim text. The "\\?\" match
  // is exact, while the UNC marker is matched in any ASCII case.
  if (!text.starts_with(kPrefix) || text.find('/') != std::string_view::npos) return std::string(text);
  std::string plain;
  std::string_view rest;
  if (starts_with_ignore_ascii_case(text, kUnc)) {
    // \\?\UNC\server\share\rest -> \\server\share\rest
    std::string_view unc = text.substr(kUnc.size());
    std::size_t server_end = unc.find('\\');
    // An empty server name, or a server without a following share, keeps the text as is; so does
    // an empty share on the next check.
    if (server_end == 0 || server_end == std::string_view::npos) return std::string(text);
    std::size_t share_end = unc.find('\\', server_end + 1);
    if (share_end == server_end + 1) return std::string(text);
    if (share_end == std::string_view::npos) share_end = unc.size();
    // "\\?\UNC\srv\sh\Roms" becomes "\\srv\sh\Roms", and only "Roms" goes on to the component
    // checks.
    plain = std::string(R"(\\)") + std::string(unc);
    rest = share_end < unc.size() ? unc.substr(share_end + 1) : std::string_view{};
  } else {
    std::string_view local = text.substr(kPrefix.size());
    // Only the form letter, colon, backslash is stripped. "\\?\C:" alone, or a prefix followed by
    // anything else, stays verbatim.
    if (local.size() < 3 || !is_drive_letter(local[0]) || local[1] != ':' || local[2] != '\\') return std::string(text);
    plain = std::string(local);
    rest = local.substr(3);
  }
  // The length limit is the classic 260-character Windows path limit. For example, "\\?\C:\Games"
  // passes and gives "C:\Games".
  if (plain.size() >= 260 || !components_survive_plain_form(rest)) return std::string(text);
  return plain;
}

std::optional<std::filesystem::path> normalized_canonical(const std::filesystem::path& p) {
  std::error_code ec;
  // The error_code form does not throw; a path that does not exist, or cannot be resolved, gives
  // none.
  std::filesystem::path canonical = std::filesystem::canonical(p, ec);
  if (ec) return std::nullopt;
#ifdef _WIN32
  // The UTF-8 bytes are checked as plain text and turned back into a path the same way, so
  // non-ASCII names keep their characters.
  std::u8string u8 = canonical.u8string();
  std::string plain = strip_verbatim_prefix(std::string_view(reinterpret_cast<const char*>(u8.data()), u8.size()));
  return std::filesystem::path(std::u8string(plain.begin(), plain.end()));
#else
  return canonical;
#endif
}

std::filesystem::path canonical_or_self(const std::filesystem::path& p) {
  auto canonical = normalized_canonical(p);
  return canonical ? *canonical : p;
}

}  // namespace quorvel::velarro

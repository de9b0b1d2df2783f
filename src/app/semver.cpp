// Semantic version reading: three numbers without leading zeros, then optional dot-separated
// identifiers after "-" (pre-release) and "+" (build).
#include "app/semver.h"

#include <charconv>

#include <fmt/format.h>

namespace quorvel {
namespace {

// Only ASCII letters, digits and '-' are accepted, so '_' or a stray '+' inside an identifier
// fails.
bool is_ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  // An empty part is not counted as digits, so "1..2" fails as "is not a number" rather than being
  // read as zero.
  return !s.empty();
}

std::expected<std::uint64_t, std::string> number(std::string_view part, std::string_view what) {
  if (!all_digits(part)) return std::unexpected(fmt::format("{} is not a number: \"{}\"", what, part));
  // The single digit "0" passes, but "07" fails with a leading zero.
  if (part.size() > 1 && part[0] == '0') return std::unexpected(fmt::format("{} has a leading zero: \"{}\"", what, part));
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
  // A value past the uint64 range, such as 18446744073709551616, makes from_chars report out of
  // range.
  if (ec != std::errc{}) return std::unexpected(fmt::format("{} is too large: \"{}\"", what, part));
  return v;
}

// Dot-separated, non-empty identifiers; numeric ones of a pre-release carry no leading zero.
std::expected<std::string, std::string> identifiers(std::string_view s, bool numeric_rule, std::string_view what) {
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // A trailing dot ("1.0.0-rc.") or a doubled dot ("a..b") produces an empty identifier.
    if (id.empty()) return std::unexpected(fmt::format("empty {} identifier", what));
    for (char c : id)
      if (!is_ident_char(c)) return std::unexpected(fmt::format("invalid character in {}: '{}'", what, c));
    // The rule applies only to pre-release identifiers: "1.0.0-01" fails while "1.0.0+01" passes,
    // and "0a" passes because it is not all digits.
    if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0')
      return std::unexpected(fmt::format("{} identifier has a leading zero: \"{}\"", what, id));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return std::string(s);
}

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view rest = text;
  // The build part is cut off first, at the first '+', so in "1.0.0+a-b" the '-' stays inside the
  // build instead of starting a pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    auto b = identifiers(rest.substr(plus + 1), false, "build");
    if (!b) return std::unexpected(b.error());
    v.build = *b;
    rest = rest.substr(0, plus);
  }
  // Only the first '-' splits the text: "1.0.0-a-b" gives the pre-release "a-b".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    auto p = identifiers(rest.substr(dash + 1), true, "pre-release");
    if (!p) return std::unexpected(p.error());
    v.pre = *p;
    rest = rest.substr(0, dash);
  }
  std::string_view parts[3];
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos))
      return std::unexpected(fmt::format("\"{}\" is not MAJOR.MINOR.PATCH", text));
    parts[i] = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  }
  const char* names[] = {"major", "minor", "patch"};
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto n = number(parts[i], names[i]);
    if (!n) return std::unexpected(n.error());
    *fields[i] = *n;
  }
  return v;
}

}  // namespace quorvel

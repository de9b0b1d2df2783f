// Profile name rules; ICU supplies the general categories that decide what prints.
#include "commands/profile_name.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/text.h"

namespace quorvel {
namespace {

constexpr std::string_view refused_characters = "<>:\"/\\|?*";

// Separators other than the blank, controls, format characters, surrogates, private use and
// unassigned code points do not print.
bool prints(UChar32 c) {
  if (c == ' ') return true;
  switch (u_charType(c)) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED: return false;
    default: return true;
  }
}

void append_quoted(std::string& out, UChar32 c, std::string_view bytes) {
  if (c == '"' || c == '\\' || u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || !prints(c))
    append_escaped(out, static_cast<char32_t>(c));
  else out += bytes;
}

}  // namespace

std::string quoted_name(std::string_view name) {
  std::string out = "\"";
  const auto* s = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  for (std::int32_t i = 0; i < length;) {
    std::int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) append_quoted(out, 0xFFFD, "\xEF\xBF\xBD");
    else append_quoted(out, c, name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  out += '"';
  return out;
}

Result<void> validate_profile_name(std::string_view name) {
  if (name.empty() || name.find_first_of(refused_characters) != std::string_view::npos)
    return error_result(AppError::other("invalid profile name: " + quoted_name(name)));
  return {};
}

}  // namespace quorvel

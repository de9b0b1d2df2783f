// Lossy UTF-8 decoding as the display text of file-system names.
#include "platform/text.h"

#include <fmt/format.h>

#include <cstdint>
#include <iterator>

namespace quorvel {
namespace {

struct Lead {
  std::size_t length;      // 0: not a lead byte
  unsigned char lo, hi;    // range of the second byte
};

Lead lead_of(unsigned char c) {
  if (c < 0x80) return {1, 0, 0};
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if (c >= 0xE1 && c <= 0xEC) return {3, 0x80, 0xBF};
  if (c == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (c >= 0xEE && c <= 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
  return {0, 0, 0};
}

// Bytes taken by the sequence at s[i]; `valid` tells whether they form a whole character.
// An invalid sequence takes its maximal valid prefix (at least one byte), so that one
// replacement character stands for it.
std::size_t sequence_at(std::string_view s, std::size_t i, bool& valid) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  Lead lead = lead_of(byte(i));
  valid = false;
  if (lead.length == 1) { valid = true; return 1; }
  if (lead.length == 0) return 1;
  std::size_t k = 1;
  if (i + k >= s.size() || byte(i + k) < lead.lo || byte(i + k) > lead.hi) return 1;
  ++k;
  while (k < lead.length && i + k < s.size() && byte(i + k) >= 0x80 && byte(i + k) <= 0xBF) ++k;
  valid = k == lead.length;
  return k;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    bool valid;
    i += sequence_at(bytes, i, valid);
    if (!valid) return false;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    bool valid;
    std::size_t n = sequence_at(bytes, i, valid);
    if (valid) out.append(bytes.substr(i, n));
    else out.append("\xEF\xBF\xBD");
    i += n;
  }
  return out;
}

std::string display_text(const std::filesystem::path& p) { return lossy_utf8(p.native()); }

void append_escaped(std::string& out, char32_t c) {
  switch (c) {
    case '\\': out += "\\\\"; return;
    case '"': out += "\\\""; return;
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    case 0: out += "\\0"; return;
    default: fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  }
}

std::string escape_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // a C1 control, as UTF-8
      append_escaped(out, next);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      append_escaped(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace quorvel

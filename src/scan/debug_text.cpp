// Quoting for log lines.
#include "scan/debug_text.h"

#include "platform/text.h"

namespace quorvel {

// Bytes are cast to unsigned char so that those of 0x80 and above fail the `u < 0x20` test; UTF-8
// and other non-ASCII bytes are then copied unchanged.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '\\' || c == '"') append_escaped(out, u);
    else out += c;
  }
  out += '"';
  return out;
}

std::string debug_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The separator goes before every item but the first, so an empty list gives "[]" and one item
    // gets no comma.
    if (i) out += ", ";
    out += debug_quoted(items[i]);
  }
  out += "]";
  return out;
}

std::string debug_list(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> texts;
  texts.reserve(paths.size());
  for (const auto& p : paths) texts.push_back(display_text(p));
  return debug_list(texts);
}

}  // namespace quorvel

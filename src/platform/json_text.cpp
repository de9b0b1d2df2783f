// The JSON text writer of the hand-written payloads.
#include "platform/json_text.h"

#include <cassert>
#include <charconv>
#include <iterator>

#include <fmt/format.h>

#include "platform/text.h"

namespace quorvel {
namespace {

// Only for valid UTF-8.
void append_escaped_json(std::string& out, std::string_view text) {
  // Runs of bytes that need no escape are appended in one piece; plain_from marks where the
  // current run starts.
  out += '"';
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes of 0x80 and above pass unchanged, so multibyte UTF-8 characters are copied whole.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // The pending run is flushed before the escape, and plain_from moves past the escaped byte.
    out.append(text, plain_from, i - plain_from);
    plain_from = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(c));
    }
  }
  // The run after the last escaped byte, or the whole text when nothing was escaped.
  out.append(text, plain_from, text.size() - plain_from);
  out += '"';
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  // The escaper copies high bytes as they stand, so invalid input is first turned into valid UTF-8
  // with U+FFFD replacements.
  if (is_valid_utf8(text)) append_escaped_json(out, text);
  else append_escaped_json(out, lossy_utf8(text));
}

void append_json_number(std::string& out, std::uint64_t value) {
  char digits[24];
  // 24 characters hold the 20 digits of the largest 64-bit value, so to_chars never runs out of
  // room.
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

JsonTextWriter::JsonTextWriter(Layout layout, std::size_t reserve) : layout_(layout) { out_.reserve(reserve); }

JsonTextWriter& JsonTextWriter::open() {
  // empty_ has one slot per level, so depth_ must stay below max_depth before it grows.
  assert(depth_ < max_depth);
  out_ += '{';
  // A new object has no members yet; key() reads this flag to decide on a comma.
  empty_[depth_++] = true;
  return *this;
}

JsonTextWriter& JsonTextWriter::close() {
  assert(depth_ > 0);
  const bool empty = empty_[--depth_];
  // Pretty layout puts the brace on its own line at the parent's indentation, except for an empty
  // object, which stays "{}".
  if (layout_ == Layout::pretty && !empty) line_break(depth_);
  out_ += '}';
  return *this;
}

JsonTextWriter& JsonTextWriter::key(std::string_view name) {
  assert(depth_ > 0);
  // A comma goes before every member but the first of its object.
  if (!empty_[depth_ - 1]) out_ += ',';
  empty_[depth_ - 1] = false;
  // Pretty layout starts each member on a new line, indented two blanks per open level: depth 2
  // gives 4 blanks.
  if (layout_ == Layout::pretty) line_break(depth_);
  append_json_string(out_, name);
  out_ += layout_ == Layout::pretty ? ": " : ":";
  return *this;
}

JsonTextWriter& JsonTextWriter::text(std::string_view name, std::string_view value) {
  // key() returns this writer, so the value is appended right after "name":.
  append_json_string(key(name).out_, value);
  return *this;
}

JsonTextWriter& JsonTextWriter::number(std::string_view name, std::uint64_t value) {
  append_json_number(key(name).out_, value);
  return *this;
}

JsonTextWriter& JsonTextWriter::boolean(std::string_view name, bool value) {
  key(name).out_ += value ? "true" : "false";
  return *this;
}

JsonTextWriter& JsonTextWriter::null(std::string_view name) {
  key(name).out_ += "null";
  return *this;
}

std::string JsonTextWriter::take() {
  std::string text = std::move(out_);
  // A moved-from string is in an unspecified state, so it is cleared; empty_ needs no reset since
  // open() sets each slot before it is read.
  out_.clear();
  depth_ = 0;
  return text;
}

void JsonTextWriter::line_break(std::size_t level) {
  out_ += '\n';
  out_.append(2 * level, ' ');
}

}  // namespace quorvel

// JSON text written member by member, for the payloads that are written so often (a copy event
// per file) or so plainly (a Selection) that building a JSON value first would cost more than
// the text itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

// Appends `text` as a JSON string as the JSON library writes it without ASCII escaping: quote,
// backslash and controls escaped (\b \f \n \r \t, else \u00xx), everything else as it stands;
// bytes that are not UTF-8 replaced by U+FFFD, one for each maximal invalid sequence.
void append_json_string(std::string& out, std::string_view text);
// Appends `value` in decimal digits.
void append_json_number(std::string& out, std::uint64_t value);

// Objects only, at most `max_depth` deep; members come out in the order they are written.
// Compact: no blank at all. Pretty: one member a line, two blanks a level, "key": value, and an
// empty object as "{}".
class JsonTextWriter {
 public:
  enum class Layout { compact, pretty };
  static constexpr std::size_t max_depth = 8;

  explicit JsonTextWriter(Layout layout = Layout::compact, std::size_t reserve = 0);

  // An object as the next value (the whole text, or the value of the key just written).
  JsonTextWriter& open();
  JsonTextWriter& close();
  // A member's name; its value follows (open() for an object).
  JsonTextWriter& key(std::string_view name);

  JsonTextWriter& text(std::string_view name, std::string_view value);
  JsonTextWriter& number(std::string_view name, std::uint64_t value);
  JsonTextWriter& boolean(std::string_view name, bool value);
  JsonTextWriter& null(std::string_view name);

  // The text so far; the writer is empty afterwards.
  std::string take();

 private:
  void line_break(std::size_t level);

  Layout layout_;
  std::string out_;
  std::array<bool, max_depth> empty_{};  // per open object: no member written yet
  std::size_t depth_ = 0;
};

}  // namespace quorvel

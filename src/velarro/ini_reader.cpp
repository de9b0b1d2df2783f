// INI parsing by hand: the front-end's files need rules no common reader has (keys across line
// ends, a backslash kept as written except before a line feed).
#include "velarro/ini_reader.h"

#include "platform/text.h"
#include "velarro/unicode_text.h"

namespace quorvel::velarro {
namespace {

class IniParser {
 public:
  explicit IniParser(std::string_view text) : text_(text) {
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = start_ = 3;
  }

  std::expected<IniDocument, ParseError> parse() {
    if (!is_valid_utf8(text_)) return std::unexpected(ParseError{0, "file is not valid UTF-8"});
    std::optional<std::string> key;
    bool after_header = false;
    skip_white_space();
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if ((c == ';' || c == '#') && at_line_start()) {
        skip_line();
      } else if ((c == ';' || c == '#') && after_header && text_[pos_ - 1] == ']') {
        return fail("comment directly after a section header");
      } else if (c == '[') {
        ++pos_;
        auto name = read_until("]");
        if (pos_ >= text_.size()) return fail("section header without ']'");
        ++pos_;
        doc_.sections.push_back({std::string(trim_unicode(name)), {}});
        after_header = true;
        skip_white_space();
        continue;
      } else if (c == '=' || c == ':') {
        if (!key) return fail("'=' or ':' without a key");
        ++pos_;
        skip_blanks();
        auto value = read_until("\n\r");
        current_section().properties.push_back({std::move(*key), std::string(trim_unicode(value))});
        key.reset();
      } else {
        auto text = read_until("=:");
        if (pos_ >= text_.size()) return fail("key without '=' or ':'");
        auto trimmed = trim_unicode(text);
        if (trimmed.empty()) return fail("'=' or ':' without a key");
        key = std::string(trimmed);
      }
      after_header = false;
      skip_white_space();
    }
    return std::move(doc_);
  }

 private:
  std::unexpected<ParseError> fail(std::string_view what) const {
    return std::unexpected(ParseError{pos_, std::string(what)});
  }

  bool at_line_start() const { return pos_ == start_ || text_[pos_ - 1] == '\n'; }

  IniSection& current_section() {
    if (doc_.sections.empty()) doc_.sections.push_back({std::nullopt, {}});
    return doc_.sections.back();
  }

  // Width of the white-space character at pos_, 0 when there is none.
  std::size_t white_space_at(std::size_t pos) const {
    std::size_t n = 1;
    while (pos + n < text_.size() && n < 4 && (static_cast<unsigned char>(text_[pos + n]) & 0xC0) == 0x80) ++n;
    auto piece = text_.substr(pos, n);
    return trim_unicode(piece).empty() ? n : 0;
  }

  void skip_white_space() {
    while (pos_ < text_.size()) {
      std::size_t n = white_space_at(pos_);
      if (n == 0) break;
      pos_ += n;
    }
  }

  // White space other than line breaks.
  void skip_blanks() {
    while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r') {
      std::size_t n = white_space_at(pos_);
      if (n == 0) break;
      pos_ += n;
    }
  }

  void skip_line() {
    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
  }

  // Text up to (not including) one of `stops` or the end; a backslash before a line feed joins
  // the next line and both are dropped.
  std::string read_until(std::string_view stops) {
    std::string out;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (stops.find(c) != std::string_view::npos) break;
      if (c == '\\' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
        pos_ += 2;
        continue;
      }
      out += c;
      ++pos_;
    }
    return out;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t start_ = 0;
  IniDocument doc_;
};

}  // namespace

std::expected<IniDocument, ParseError> parse_ini(std::string_view text) { return IniParser(text).parse(); }

}  // namespace quorvel::velarro

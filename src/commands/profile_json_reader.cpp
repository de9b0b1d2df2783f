// Streams the profile text through nlohmann's SAX parser into the Selection reader. The parser
// does not tell its handler where a token stands, so the input iterator records how far the
// parser has read; an error raised by the reader takes its place from there.
#include "commands/profile_json_reader.h"

#include <cstdio>
#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/selection_reader.h"
#include "platform/text.h"

namespace quorvel {
namespace {

using Json = nlohmann::json;

struct ReadExtent {
  const char* begin;
  const char* end_of_read;  // one past the last byte handed to the parser
  bool reached_end = false;  // the parser asked for a byte past the text
};

// An input iterator over the text that reports every byte it hands out.
class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator(const char* at, ReadExtent* extent) : at_(at), extent_(extent) {}
  reference operator*() const { return *at_; }
  TrackingIterator& operator++() {
    extent_->end_of_read = ++at_;
    return *this;
  }
  TrackingIterator operator++(int) {
    auto before = *this;
    ++*this;
    return before;
  }
  // The parser compares its position with the end before each byte it takes.
  bool operator==(const TrackingIterator& other) const {
    bool same = at_ == other.at_;
    if (same) extent_->reached_end = true;
    return same;
  }

 private:
  const char* at_;
  ReadExtent* extent_;
};

std::string at_line_column(std::size_t line, std::size_t column) {
  return fmt::format(" at line {} column {}", line, column);
}

// Line and column (both from 1) of the byte at `index`; lines end at line feeds.
std::string position_of(std::string_view text, std::size_t index) {
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < index; ++i)
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  return at_line_column(line, index - line_start + 1);
}

// nlohmann writes "[json.exception.parse_error.101] parse error at line 1, column 2: <what>";
// the description comes first here, as for the reader's own errors.
std::string syntax_error_text(const std::string& what) {
  auto start = what.find("parse error");
  if (start == std::string::npos) return what;
  std::size_t line = 0, column = 0;
  int used = 0;
  if (std::sscanf(what.c_str() + start, "parse error at line %zu, column %zu: %n", &line, &column, &used) == 2 &&
      used > 0)
    return what.substr(start + static_cast<std::size_t>(used)) + at_line_column(line, column);
  return what.substr(start);
}

class ProfileSax {
 public:
  ProfileSax(std::string_view text, ReadExtent& extent, Selection& out) : text_(text), extent_(extent), reader_(out) {}

  bool null() { return token(reader_.scalar(Json(nullptr))); }
  bool boolean(bool v) { return token(reader_.scalar(Json(v))); }
  bool number_integer(Json::number_integer_t v) { return number(reader_.scalar(Json(v))); }
  bool number_unsigned(Json::number_unsigned_t v) { return number(reader_.scalar(Json(v))); }
  bool number_float(Json::number_float_t v, const std::string&) { return number(reader_.scalar(Json(v))); }
  bool string(std::string& v) { return token(reader_.scalar(Json(std::move(v)))); }
  bool binary(Json::binary_t&) { return token(false, "binary values are not JSON"); }
  bool start_object(std::size_t) { return token(reader_.begin_object()); }
  bool key(std::string& k) { return token(reader_.key(k)); }
  bool end_object() { return token(reader_.end_object()); }
  bool start_array(std::size_t) { return token(reader_.begin_array(std::nullopt)); }
  bool end_array() { return token(reader_.end_array()); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = syntax_error_text(e.what());
    return false;
  }

  bool done() const { return reader_.done(); }
  const std::string& error() const { return error_; }

 private:
  // The parser has just read the token's last byte.
  bool token(bool ok, std::string_view why = {}) { return ok || fail(why, extent_.end_of_read - 1); }

  // A number ends where a byte that cannot continue it was read, unless the text ended.
  bool number(bool ok) {
    return ok || fail({}, extent_.end_of_read - (extent_.reached_end ? 1 : 2));
  }

  bool fail(std::string_view why, const char* last) {
    error_ = (why.empty() ? reader_.error() : std::string(why)) +
             position_of(text_, static_cast<std::size_t>(last - extent_.begin));
    return false;
  }

  std::string_view text_;
  ReadExtent& extent_;
  SelectionEventReader reader_;
  std::string error_;
};

}  // namespace

namespace {

// The parser quotes the bytes it stopped at, which in a damaged file need not be UTF-8.
std::unexpected<std::string> refused(const std::string& why) { return std::unexpected(lossy_utf8(why)); }

}  // namespace

std::expected<Selection, std::string> parse_profile_json(std::string_view text) {
  // The parser would skip a byte-order mark; a profile is plain UTF-8 without one.
  if (text.starts_with("\xEF\xBB\xBF"))
    return std::unexpected("unexpected byte-order mark" + at_line_column(1, 1));

  Selection sel;
  ReadExtent extent{text.data(), text.data()};
  ProfileSax sax(text, extent, sel);
  TrackingIterator first(text.data(), &extent), last(text.data() + text.size(), &extent);
  bool ok = Json::sax_parse(first, last, &sax, Json::input_format_t::json, true, false);
  if (!ok) return refused(sax.error().empty() ? std::string("the profile does not read") : sax.error());
  if (!sax.done()) return std::unexpected("unexpected end of input" + position_of(text, text.size()));
  return sel;
}

}  // namespace quorvel

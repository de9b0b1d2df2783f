// Hand-written XML tag reader; common XML libraries refuse documents without markup and tags
// with a repeated attribute, which the front-end's own files may hold.
#include "velarro/xml_pull_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "platform/os_error.h"
#include "platform/text.h"
#include "velarro/ascii_case.h"

namespace quorvel::velarro {
namespace {

constexpr bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_xml_space(std::string_view s) {
  while (!s.empty() && is_xml_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_xml_space(s.back())) s.remove_suffix(1);
  return s;
}

void append_utf8(std::string& out, char32_t c) {
  // Encodes one code point as UTF-8. Its only caller passes values reference_char has checked, so
  // four bytes is the most. Example: U+00E9 gives C3 A9.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The character a reference body (between "&" and ";") stands for.
std::optional<char32_t> reference_char(std::string_view body) {
  // Entity names are case-sensitive. "#65" and "#x41" both give 'A'; the "x" must be lower case,
  // so "#X41" fails and stays as written.
  if (body == "amp") return U'&';
  if (body == "lt") return U'<';
  if (body == "gt") return U'>';
  if (body == "quot") return U'"';
  if (body == "apos") return U'\'';
  if (body.size() < 2 || body[0] != '#') return std::nullopt;
  int base = 10;
  std::string_view digits = body.substr(1);
  if (digits[0] == 'x') {
    base = 16;
    digits.remove_prefix(1);
  }
  // At most eight digits keeps the value inside 32 bits before the range check: 99999999 and
  // 0xFFFFFFFF both fit.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  char32_t value = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    value = value * static_cast<char32_t>(base) + static_cast<char32_t>(d);
  }
  // Zero, surrogate halves and values past U+10FFFF are not characters, so such a reference stays
  // as written.
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return value;
}

}  // namespace

XmlPullReader::XmlPullReader(XmlReadFn read) : read_(std::move(read)), buffer_(kBufferSize) {}

XmlPullReader XmlPullReader::from_memory(std::string_view bytes) {
  // Only the view is captured, so the bytes must outlive the reader. Each call takes the next
  // piece off the front, and an empty view gives 0, the end.
  return XmlPullReader([bytes](char* buffer, std::size_t capacity) mutable -> std::expected<std::size_t, FsError> {
    std::size_t n = std::min(capacity, bytes.size());
    std::memcpy(buffer, bytes.data(), n);
    bytes.remove_prefix(n);
    return n;
  });
}

int XmlPullReader::get() {
  // The buffer is refilled only when drained. Once at_end_ is set, read_ is never called again. A
  // read error is kept for eof_error and looks like the end to callers.
  if (begin_ == end_) {
    if (at_end_) return -1;
    auto n = read_(buffer_.data(), buffer_.size());
    if (!n) {
      read_error_ = n.error();
      at_end_ = true;
      return -1;
    }
    if (*n == 0) {
      at_end_ = true;
      return -1;
    }
    begin_ = 0;
    end_ = *n;
  }
  ++position_;
  // The unsigned cast keeps bytes 0x80 and up non-negative, so -1 means only the end. position_
  // counts bytes handed out, so position_ - 1 is the offset of this byte.
  return static_cast<unsigned char>(buffer_[begin_++]);
}

std::unexpected<ParseError> XmlPullReader::eof_error(std::uint64_t mark, const char* what) const {
  // A read error outranks the end-of-file message and is placed at the current position, not the
  // mark.
  if (read_error_) return std::unexpected(ParseError{position_, "read error: " + os_error_text(read_error_->code)});
  return std::unexpected(ParseError{mark, fmt::format("unexpected end of file in {}", what)});
}

std::expected<void, ParseError> XmlPullReader::skip_until(std::string_view terminator, std::uint64_t mark,
                                                        const char* what) {
  // The window holds the last terminator.size() bytes read. For "-->", reading "x--->" ends at the
  // final ">".
  std::string window;
  while (window != terminator) {
    int c = get();
    if (c < 0) return eof_error(mark, what);
    window += static_cast<char>(c);
    if (window.size() > terminator.size()) window.erase(0, 1);
  }
  return {};
}

// Reads up to the ">" that closes a tag, kept in the event buffer, skipping quoted text.
std::expected<void, ParseError> XmlPullReader::read_to_close(std::uint64_t mark) {
  // When the byte after "<" (already in the event buffer) is a quote, the tag starts inside a
  // quoted part. An end tag starts with an empty buffer.
  int quote = event_.size() == 1 && (event_[0] == '"' || event_[0] == '\'') ? event_[0] : 0;
  while (true) {
    int c = get();
    if (c < 0) return eof_error(mark, "tag");
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return {};
    }
    // The cap is checked before each byte is kept, and the closing ">" is never stored.
    if (event_.size() >= kMaxTagBytes)
      return std::unexpected(ParseError{mark, fmt::format("tag longer than {} bytes", kMaxTagBytes)});
    event_ += static_cast<char>(c);
  }
}

// Reads past a document type declaration: quoted literals, and in its bracketed internal
// subset also comments and processing instructions, whose text may hold quotes and brackets.
std::expected<void, ParseError> XmlPullReader::read_doctype(std::uint64_t mark) {
  constexpr const char* what = "document type declaration";
  bool subset = false;
  int pending = -1;  // a byte read ahead after "<" in the subset, still to be looked at
  while (true) {
    // A byte read ahead after "<" or "<!" in the subset is looked at again here, so a quote or "]"
    // right after them is not lost.
    int c = pending >= 0 ? pending : get();
    pending = -1;
    if (c < 0) return eof_error(mark, what);
    if (c == '"' || c == '\'') {
      int q;
      do q = get();
      while (q >= 0 && q != c);
      if (q < 0) return eof_error(mark, what);
    } else if (!subset && c == '[') {
      // Inside the subset, "]" closes it and "<" may open a comment or processing instruction. The
      // declaration ends only at a ">" outside the subset.
      subset = true;
    } else if (!subset && c == '>') {
      return {};
    } else if (subset && c == ']') {
      subset = false;
    } else if (subset && c == '<') {
      int c2 = get();
      if (c2 == '?') {
        if (auto r = skip_until("?>", mark, what); !r) return r;
      } else if (c2 == '!') {
        int c3 = get();
        if (c3 != '-') {
          pending = c3;
          continue;
        }
        int c4 = get();
        if (c4 != '-') {
          pending = c4;
          continue;
        }
        if (auto r = skip_until("-->", mark, what); !r) return r;
      } else {
        pending = c2;
      }
    }
  }
}

std::expected<XmlEvent, ParseError> XmlPullReader::next() {
  event_.clear();
  while (true) {
    int c = get();
    if (c < 0) {
      // A read error is reported as such, and a clean end with elements still open is an error.
      // Otherwise the default event, eof, is returned.
      if (read_error_) return eof_error(position_, "document");
      if (!open_.empty())
        return std::unexpected(ParseError{position_, fmt::format("unexpected end of file: <{}> is not closed",
                                                               lossy_utf8(open_.back()))});
      return XmlEvent{};
    }
    if (c != '<') continue;  // text is read past
    const std::uint64_t mark = position_ - 1;
    int c2 = get();
    if (c2 < 0) return eof_error(mark, "markup");
    if (c2 == '/') {
      if (auto r = read_to_close(mark); !r) return std::unexpected(r.error());
      // The name is trimmed of XML space on both sides and compared byte for byte with the
      // innermost open element: "</a >" closes <a>, but "</A>" does not.
      std::string_view name = trim_xml_space(event_);
      if (open_.empty())
        return std::unexpected(ParseError{mark, fmt::format("end tag </{}> without a start tag", lossy_utf8(name))});
      if (open_.back() != name)
        return std::unexpected(ParseError{mark, fmt::format("end tag </{}> does not match <{}>", lossy_utf8(name),
                                                          lossy_utf8(open_.back()))});
      open_.pop_back();
      return XmlEvent{XmlEventKind::end, name, {}};
    }
    if (c2 == '?') {
      if (auto r = skip_until("?>", mark, "processing instruction"); !r) return std::unexpected(r.error());
      continue;
    }
    if (c2 == '!') {
      // "<!--", "<![CDATA[" or "<!DOCTYPE" (any case), told apart byte by byte.
      std::string head;
      // Reads until the head is "--" or "[CDATA[" or holds seven bytes, the length of "doctype".
      // Each byte must keep the head a prefix of one of the three, so "<!DOCX" fails at "X".
      while (head != "--" && head != "[CDATA[" && head.size() < 7) {
        int h = get();
        if (h < 0) return eof_error(mark, "markup");
        head += static_cast<char>(h);
        if (!std::string_view("--").starts_with(head) && !std::string_view("[CDATA[").starts_with(head) &&
            !starts_with_ignore_ascii_case("doctype", head))
          return std::unexpected(ParseError{mark, "unknown markup after '<!'"});
      }
      std::expected<void, ParseError> r;
      if (head == "--") r = skip_until("-->", mark, "comment");
      else if (head == "[CDATA[") r = skip_until("]]>", mark, "CDATA section");
      else if (equals_ignore_ascii_case(head, "doctype")) r = read_doctype(mark);
      else return std::unexpected(ParseError{mark, "unknown markup after '<!'"});
      if (!r) return std::unexpected(r.error());
      continue;
    }
    if (c2 == '>') return std::unexpected(ParseError{mark, "tag without a name"});
    // The first byte goes into the event buffer so read_to_close can see a quote there.
    event_ += static_cast<char>(c2);
    if (auto r = read_to_close(mark); !r) return std::unexpected(r.error());
    std::string_view content = event_;
    // A trailing "/" marks an empty element: "<a/>" and "<a />" both give the name "a".
    const bool empty = content.ends_with('/');
    if (empty) content.remove_suffix(1);
    std::size_t name_end = 0;
    while (name_end < content.size() && !is_xml_space(content[name_end])) ++name_end;
    std::string_view name = content.substr(0, name_end);
    if (name.empty()) return std::unexpected(ParseError{mark, "tag without a name"});
    // Only start tags are pushed, since an empty element has no end tag to match. The depth cap
    // bounds open_.
    if (!empty) {
      if (open_.size() >= kMaxDepth)
        return std::unexpected(ParseError{mark, fmt::format("elements nested deeper than {}", kMaxDepth)});
      open_.emplace_back(name);
    }
    // The attributes view is the rest of the tag after the name, leading space kept, and it lives
    // in the event buffer.
    return XmlEvent{empty ? XmlEventKind::empty : XmlEventKind::start, name, content.substr(name_end)};
  }
}

std::optional<XmlAttribute> XmlAttributeReader::next() {
  // Returns nullopt only at the end of the text. Every other attribute comes back, malformed or
  // not, so the caller can skip it and go on. A key ends at space, "=" or a quote.
  auto skip_space = [&] {
    while (pos_ < text_.size() && is_xml_space(text_[pos_])) ++pos_;
  };
  skip_space();
  if (pos_ >= text_.size()) return std::nullopt;
  const std::size_t key_begin = pos_;
  while (pos_ < text_.size() && !is_xml_space(text_[pos_]) && text_[pos_] != '=' && text_[pos_] != '"' &&
         text_[pos_] != '\'')
    ++pos_;
  XmlAttribute attr{false, text_.substr(key_begin, pos_ - key_begin), {}};
  skip_space();
  if (pos_ >= text_.size() || text_[pos_] != '=') {
    // No "=": the key stands alone; a stray quote is read past with its quoted text.
    if (attr.key.empty() && pos_ < text_.size()) {
      // With an empty key the byte here can only be a quote, since the key stops nowhere else.
      // Without this skip the position would not move.
      std::size_t close = text_.find(text_[pos_], pos_ + 1);
      pos_ = close == std::string_view::npos ? text_.size() : close + 1;
    }
    return attr;
  }
  ++pos_;
  skip_space();
  if (pos_ >= text_.size()) return attr;
  const char quote = text_[pos_];
  // An unquoted value such as "a=b" is read past to the next space and not returned, so the
  // attribute stays not well formed.
  if (quote != '"' && quote != '\'') {
    while (pos_ < text_.size() && !is_xml_space(text_[pos_])) ++pos_;
    return attr;
  }
  std::size_t close = text_.find(quote, pos_ + 1);
  if (close == std::string_view::npos) {
    pos_ = text_.size();
    return attr;
  }
  attr.raw_value = text_.substr(pos_ + 1, close - pos_ - 1);
  pos_ = close + 1;
  // Only keys with quoted values are recorded, compared byte for byte. Example: for a b="1" b="2",
  // a and the second b are not well formed, while the first b is.
  const bool repeated = std::find(seen_.begin(), seen_.end(), attr.key) != seen_.end();
  attr.well_formed = !attr.key.empty() && !repeated;
  if (!repeated) seen_.push_back(attr.key);
  return attr;
}

std::string decode_xml_attribute_value(std::string_view raw) {
  // Invalid UTF-8 is replaced first. Decoded characters go to out and are not read again, so
  // "&amp;lt;" gives "&lt;".
  const std::string text = lossy_utf8(raw);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '&') {
      std::size_t semi = text.find(';', i + 1);
      // The ";" must lie within 12 bytes of the "&", which leaves room for "#x" and eight digits.
      if (semi != std::string::npos && semi - i <= 12) {
        if (auto c = reference_char(std::string_view(text).substr(i + 1, semi - i - 1))) {
          append_utf8(out, *c);
          i = semi + 1;
          continue;
        }
      }
    }
    out += text[i++];
  }
  return out;
}

}  // namespace quorvel::velarro

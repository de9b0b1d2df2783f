// A small streaming XML reader for the main-menu database and theme descriptions: it reports
// start, empty-element and end tags, checks that end tags match, and reads past text, comments,
// CDATA, processing instructions and the document type. Attributes are read apart, so that a
// malformed one can be passed over while the rest of the tag is used.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs_error.h"
#include "velarro/parse_error.h"

namespace quorvel::velarro {

enum class XmlEventKind { start, empty, end, eof };

struct XmlEvent {
  XmlEventKind kind = XmlEventKind::eof;
  std::string_view name;        // element name with any prefix; valid until the next call
  std::string_view attributes;  // raw text after the name (start and empty tags)
};

// Fills the buffer; returns the bytes written (0 at the end) or the read error.
using XmlReadFn = std::function<std::expected<std::size_t, FsError>(char* buffer, std::size_t capacity)>;

class XmlPullReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;
  // Caps on what the reader holds: one tag's text, and the elements open at once. Beyond them
  // the document is not one of ours and fails to parse (a runaway attribute in a huge file
  // must not fill memory).
  static constexpr std::size_t kMaxTagBytes = 1u << 20;
  static constexpr std::size_t kMaxDepth = 10000;

  explicit XmlPullReader(XmlReadFn read);
  static XmlPullReader from_memory(std::string_view bytes);

  // The next tag event, eof at the end of a document whose elements are all closed.
  [[nodiscard]] std::expected<XmlEvent, ParseError> next();

 private:
  int get();
  [[nodiscard]]
  std::expected<void, ParseError> skip_until(std::string_view terminator, std::uint64_t mark, const char* what);
  [[nodiscard]] std::expected<void, ParseError> read_to_close(std::uint64_t mark);
  [[nodiscard]] std::expected<void, ParseError> read_doctype(std::uint64_t mark);
  std::unexpected<ParseError> eof_error(std::uint64_t mark, const char* what) const;

  XmlReadFn read_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool at_end_ = false;
  std::optional<FsError> read_error_;
  std::uint64_t position_ = 0;
  std::string event_;
  std::vector<std::string> open_;
};

struct XmlAttribute {
  bool well_formed = false;  // false: repeated name, missing "=", missing or unmatched quote...
  std::string_view key;
  std::string_view raw_value;  // between the quotes, undecoded
};

// Walks the attributes text of a tag.
class XmlAttributeReader {
 public:
  explicit XmlAttributeReader(std::string_view text) : text_(text) {}
  std::optional<XmlAttribute> next();

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> seen_;
};

// An attribute value as text: invalid UTF-8 replaced by U+FFFD, then the five predefined
// entities and character references decoded. A reference that cannot be decoded stays as
// written.
std::string decode_xml_attribute_value(std::string_view raw);

}  // namespace quorvel::velarro

// Streams Main Menu.xml through the tag reader and gathers the game names.
#include "velarro/main_menu_reader.h"

#include <unordered_set>

#include "platform/file_read.h"
#include "velarro/xml_pull_reader.h"

namespace quorvel::velarro {
namespace {

// Events are pulled until eof, and any reader error discards the whole list. Every event other
// than an end tag is looked at, but only if its name is exactly "game" in case.
std::expected<std::vector<std::string>, ReadError> collect_wheels(XmlPullReader& reader) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  while (true) {
    auto event = reader.next();
    if (!event) return std::unexpected(ReadError{std::move(event.error())});
    if (event->kind == XmlEventKind::eof) break;
    if (event->kind == XmlEventKind::end || event->name != "game") continue;
    XmlAttributeReader attrs(event->attributes);
    while (auto attr = attrs.next()) {
      // Malformed attributes are passed over. Only the first well-formed "name" attribute counts,
      // and the break below ends the search even when its value is empty or repeated.
      if (!attr->well_formed || attr->key != "name") continue;
      std::string name = decode_xml_attribute_value(attr->raw_value);
      // The seen set drops exact repeats while names keeps the order of first sight. For example,
      // game elements named "A", "A" and "" give just ["A"].
      if (!name.empty() && seen.insert(name).second) names.push_back(std::move(name));
      break;
    }
  }
  return names;
}

}  // namespace

std::string main_menu_error_message(const ReadError& error) {
  // A file failure shows its own text; the only other alternative is a ParseError, so the std::get
  // cannot miss.
  if (const auto* io = std::get_if<FsError>(&error.value)) return io->display();
  return "xml: " + std::get<ParseError>(error.value).text();
}

std::expected<std::vector<std::string>, ReadError> read_main_menu_wheels(const std::filesystem::path& file) {
  auto f = open_regular_file(file);
  if (!f) return std::unexpected(ReadError{f.error()});
  // The lambda holds only the raw handle, so f must stay open while the reader pulls from it. Both
  // live until collect_wheels returns.
  XmlPullReader reader([fd = f->get()](char* buffer, std::size_t capacity) { return read_some(fd, buffer, capacity); });
  return collect_wheels(reader);
}

std::expected<std::vector<std::string>, ReadError> parse_main_menu_wheels(std::string_view xml) {
  auto reader = XmlPullReader::from_memory(xml);
  return collect_wheels(reader);
}

}  // namespace quorvel::velarro

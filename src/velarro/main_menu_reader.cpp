// Streams Main Menu.xml through the tag reader and gathers the game names.
#include "velarro/main_menu_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <unordered_set>

#include "platform/os_error.h"
#include "velarro/xml_pull_reader.h"

namespace quorvel::velarro {
namespace {

std::expected<std::vector<std::string>, MainMenuError> collect_wheels(XmlPullReader& reader) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  while (true) {
    auto event = reader.next();
    if (!event) return std::unexpected(MainMenuError{MainMenuError::Xml{event.error().text()}});
    if (event->kind == XmlEventKind::eof) break;
    if (event->kind == XmlEventKind::end || event->name != "game") continue;
    XmlAttributeReader attrs(event->attributes);
    while (auto attr = attrs.next()) {
      if (!attr->well_formed || attr->key != "name") continue;
      std::string name = decode_xml_attribute_value(attr->raw_value);
      if (!name.empty() && seen.insert(name).second) names.push_back(std::move(name));
      break;
    }
  }
  return names;
}

MainMenuError io_failure(int code) {
  std::error_code ec(code, std::generic_category());
  return MainMenuError{MainMenuError::Io{ec, os_error_text(ec)}};
}

}  // namespace

std::string main_menu_error_message(const MainMenuError& error) {
  if (const auto* io = std::get_if<MainMenuError::Io>(&error.value)) return "io: " + io->message;
  return "xml: " + std::get<MainMenuError::Xml>(error.value).text;
}

std::expected<std::vector<std::string>, MainMenuError> read_main_menu_wheels(const std::filesystem::path& file) {
  errno = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!f) return std::unexpected(io_failure(errno ? errno : EIO));
  // A folder opens on POSIX but not on Windows; it is no file either way.
  struct stat st {};
  if (::fstat(::fileno(f.get()), &st) == 0 && S_ISDIR(st.st_mode)) return std::unexpected(io_failure(EISDIR));
  XmlPullReader reader([&](char* buffer, std::size_t capacity) -> std::expected<std::size_t, std::error_code> {
    std::size_t n = std::fread(buffer, 1, capacity, f.get());
    if (n == 0 && std::ferror(f.get())) return std::unexpected(std::error_code(errno ? errno : EIO, std::generic_category()));
    return n;
  });
  return collect_wheels(reader);
}

std::expected<std::vector<std::string>, MainMenuError> parse_main_menu_wheels(std::string_view xml) {
  auto reader = XmlPullReader::from_memory(xml);
  return collect_wheels(reader);
}

}  // namespace quorvel::velarro

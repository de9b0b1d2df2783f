// Theme archive reading with libzip; the entry's CRC is checked as it is read.
#include "velarro/theme_artwork.h"

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "platform/file_read.h"
#include "platform/os_error.h"
#include "velarro/ascii_case.h"
#include "velarro/xml_pull_reader.h"

namespace quorvel::velarro {
namespace {

std::unexpected<ThemeArtworkError> failure(ThemeArtworkError::Kind kind, std::string message) {
  return std::unexpected(ThemeArtworkError{kind, std::move(message)});
}

struct ArchiveCloser {
  // zip_discard closes the archive without writing anything back, which is all a read-only archive
  // needs.
  void operator()(zip_t* za) const { zip_discard(za); }
};
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

bool is_theme_description_name(const char* name) {
  // A null name (zip_get_name failed) never matches. The whole stored name is compared, so a
  // theme.xml inside a subfolder is not taken.
  return name && equals_ignore_ascii_case(name, "theme.xml");
}

std::expected<std::string, ThemeArtworkError> read_entry(zip_t* za, zip_file_t* entry, zip_uint64_t index) {
  zip_stat_t st;
  zip_stat_init(&st);
  // The recorded size refuses a large entry before any byte is inflated. When the stat fails or
  // has no size, only the running check in the loop applies.
  if (zip_stat_index(za, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && st.size > kMaxThemeDescriptionBytes)
    return failure(ThemeArtworkError::Kind::Io, fmt::format("theme.xml is larger than {} bytes", kMaxThemeDescriptionBytes));
  std::string data;
  char buf[8192];
  while (true) {
    zip_int64_t n = zip_fread(entry, buf, sizeof buf);
    // libzip reports a failed read of the entry here with its own message, a CRC mismatch among
    // the causes.
    if (n < 0) return failure(ThemeArtworkError::Kind::Io, zip_file_strerror(entry));
    if (n == 0) break;
    // The recorded size may lie; stop at the limit all the same.
    if (data.size() + static_cast<std::size_t>(n) > kMaxThemeDescriptionBytes)
      return failure(ThemeArtworkError::Kind::Io, fmt::format("theme.xml is larger than {} bytes", kMaxThemeDescriptionBytes));
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

}  // namespace

// Counts every start and empty tag, at any depth, whose name artwork_number reads as 1 to 4. End
// tags, attributes and other numbers are ignored, and any parse error fails the whole description.
std::expected<ArtworkSet, ThemeArtworkError> parse_theme_artwork(std::string_view theme_xml) {
  auto reader = XmlPullReader::from_memory(theme_xml);
  ArtworkSet slots;
  while (true) {
    auto event = reader.next();
    if (!event) return failure(ThemeArtworkError::Kind::Xml, event.error().text());
    // The reader gives eof only once every element is closed, so an unclosed element ends in an
    // Xml error instead.
    if (event->kind == XmlEventKind::eof) return slots;
    if (event->kind == XmlEventKind::end) continue;
    if (auto n = artwork_number(event->name); n && *n >= 1 && *n <= 4) slots.insert(*n);
  }
}

std::expected<ArtworkSet, ThemeArtworkError> read_theme_artwork(const std::filesystem::path& zip_file) {
  auto file = open_regular_file(zip_file);
  if (!file) return failure(ThemeArtworkError::Kind::Io, os_error_text(file.error().code));
  std::FILE* fp = ::fdopen(file->get(), "rb");
  if (!fp) return failure(ThemeArtworkError::Kind::Io, os_error_text(errno));
  // The descriptor passes to the stream only after fdopen succeeds. Releasing it earlier would
  // leak it on failure; never releasing it would close it twice.
  file->release();
  zip_error_t error;
  zip_error_init(&error);
  // The source owns the stream from here on and closes it when it is freed.
  zip_source_t* src = zip_source_filep_create(fp, 0, -1, &error);
  if (!src) {
    // The source was not made, so the stream is still ours to close.
    std::fclose(fp);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return failure(ThemeArtworkError::Kind::Io, text);
  }
  std::unique_ptr<zip_t, ArchiveCloser> za(zip_open_from_source(src, ZIP_RDONLY, &error));
  if (!za) {
    // A failed open leaves the source with the caller, and freeing it also closes the stream it
    // owns. On success the archive owns the source.
    zip_source_free(src);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return failure(ThemeArtworkError::Kind::Zip, text);
  }
  zip_error_fini(&error);

  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    // ZIP_FL_ENC_RAW hands back the stored name bytes with no encoding conversion.
    if (!is_theme_description_name(zip_get_name(za.get(), index, ZIP_FL_ENC_RAW))) continue;
    // An entry that cannot be opened (encrypted, unknown method, damaged header) counts as absent.
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(za.get(), index, 0));
    if (!entry) continue;
    auto data = read_entry(za.get(), entry.get(), index);
    if (!data) return std::unexpected(data.error());
    // The first theme.xml that opens decides; any later one is not looked at.
    return parse_theme_artwork(*data);
  }
  return full_artwork_set();
}

ArtworkSet wheel_artwork_set(const std::filesystem::path& media_folder, const PathLookup& lookup) {
  // The exact name first; only a miss is looked for in other letter case.
  std::filesystem::path zip = media_folder / "Themes" / "default.zip";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(zip, ec)) {
    auto other = lookup.find_missing(zip);
    // A result equal to the path already tried has failed the check above.
    if (!other || *other == zip || !std::filesystem::is_regular_file(*other, ec)) return full_artwork_set();
    zip = std::move(*other);
  }
  auto slots = read_theme_artwork(zip);
  // Read and parse errors are dropped here, and such a theme counts as using every slot.
  return slots ? *slots : full_artwork_set();
}

}  // namespace quorvel::velarro

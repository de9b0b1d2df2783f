// Reads which artwork slots a wheel's default theme (Media\<wheel>\Themes\default.zip) uses,
// from the artwork1..artwork4 elements of the archive's root theme.xml.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "model/path_lookup.h"
#include "velarro/artwork_name.h"

namespace quorvel::velarro {

// A theme description is a few kilobytes; a larger entry (a ZIP bomb) is not read.
inline constexpr std::size_t kMaxThemeDescriptionBytes = 16u << 20;

struct ThemeArtworkError {
  enum class Kind {
    Io,   // opening the file, reading the entry's data (CRC mismatch, too large)
    Zip,  // not a readable archive, or the entry cannot be opened
    Xml,  // "at pos {}: {}"
  };
  Kind kind;
  std::string message;
};

// The slots the archive's root theme.xml (name in any ASCII case) names; {1, 2, 3, 4} when the
// archive has no such entry that can be opened.
[[nodiscard]] std::expected<ArtworkSet, ThemeArtworkError> read_theme_artwork(const std::filesystem::path& zip_file);

// The slots of the artwork elements of a theme description in memory.
[[nodiscard]] std::expected<ArtworkSet, ThemeArtworkError> parse_theme_artwork(std::string_view theme_xml);

// The set the scan and the media tree use for a wheel: the reader's set when
// <media_folder>/Themes/default.zip (found through `lookup`) is a regular file and can be read,
// else {1, 2, 3, 4}.
ArtworkSet wheel_artwork_set(const std::filesystem::path& media_folder, const PathLookup& lookup);

}  // namespace quorvel::velarro

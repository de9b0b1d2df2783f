// The media stem index of a wheel, read one folder level at a time.
#include "scan/media_stems.h"

#include <algorithm>

#include "fs/folder_listing.h"
#include "platform/text.h"
#include "velarro/ascii_case.h"

namespace quorvel {

void collect_media_stems(const std::filesystem::path& folder, const std::vector<std::string>& extensions,
                         ByteMap& stems, DriveFaults* faults) {
  // When list_folder gives no listing, nothing is added to `stems`.
  if (auto entries = list_folder(folder, faults)) collect_media_stems(*entries, extensions, stems);
}

void collect_media_stems(const std::vector<DirEntry>& entries, const std::vector<std::string>& extensions,
                         ByteMap& stems) {
  for (const auto& e : entries) {
    if (e.kind != EntryKind::file) continue;
    // The name is lower-cased after the lossy conversion, so stem keys are lower case and
    // `extensions` must be given in lower case to match anything.
    std::string name = velarro::ascii_lowercase(lossy_utf8(e.name));
    // The last dot splits the name: "Game.v1.PNG" gives the stem "game.v1" and the extension
    // "png". A name without a dot is skipped.
    auto dot = name.rfind('.');
    if (dot == std::string::npos) continue;
    std::string_view ext = std::string_view(name).substr(dot + 1);
    if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) continue;
    name.resize(dot);
    // The key is the same across folders: "game.png" in Images/Wheel and "game.mp4" in Video both
    // add to "game".
    stems[name] += e.size;
  }
}

bool is_artwork_stem_folder(std::string_view name) {
  // "Artwork" alone is rejected by its size of 7. "Artwork12" passes, while "Artwork1a" fails the
  // digit test that follows.
  if (!velarro::starts_with_ignore_ascii_case(name, "artwork") || name.size() == 7) return false;
  return std::all_of(name.begin() + 7, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void wheel_media_stems(const std::filesystem::path& media_folder, ByteMap& stems, const PathLookup& lookup,
                       DriveFaults* faults) {
  // These lists are built once and shared by every call; each is matched against already
  // lower-cased extensions.
  static const std::vector<std::string> themes = {"zip"};
  static const std::vector<std::string> videos = {"flv", "mp4", "m4v", "wmv", "avi"};
  static const std::vector<std::string> images = {"png", "jpg", "gif"};
  // The exact name is listed first; only a folder that cannot be is looked for in other case.
  const auto listing = [&](std::filesystem::path folder) -> std::optional<std::pair<std::filesystem::path, std::vector<DirEntry>>> {
    if (auto entries = list_folder(folder, faults)) return std::pair{std::move(folder), std::move(*entries)};
    auto other = lookup.find_missing(folder);
    // The other-case path is tried only when it differs from the exact one, so a folder that
    // failed is not listed twice under the same name.
    if (!other || *other == folder) return std::nullopt;
    if (auto entries = list_folder(*other, faults)) return std::pair{std::move(*other), std::move(*entries)};
    return std::nullopt;
  };
  const auto collect = [&](const std::filesystem::path& folder, const std::vector<std::string>& extensions) {
    if (auto listed = listing(folder)) collect_media_stems(listed->second, extensions, stems);
  };
  collect(media_folder / "Themes", themes);
  collect(media_folder / "Video", videos);
  collect(media_folder / "Images" / "Wheel", images);
  // Images is listed on its own to find its Artwork folders. Their paths are built from the Images
  // path actually found, so an Images folder in other case still yields its artwork.
  const auto listed_images = listing(media_folder / "Images");
  if (!listed_images) return;
  const auto& [found_images, entries] = *listed_images;
  for (const auto& e : entries)
    if (e.kind == EntryKind::folder && is_artwork_stem_folder(lossy_utf8(e.name)))
      collect_media_stems(found_images / e.name, images, stems, faults);
}

}  // namespace quorvel

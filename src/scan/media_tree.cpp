// Media tree: the top level sizes each category in full and in its minimal part (walked in
// parallel); a sub level sizes each entry on its own.
#include "scan/media_tree.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "fs/folder_listing.h"
#include "fs/name_lookup.h"
#include "platform/text.h"
#include "scan/media_walk.h"
#include "scan/path_rules.h"
#include "velarro/min_media_rules.h"
#include "velarro/theme_artwork.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using MediaListing = std::expected<std::vector<MediaNode>, MediaListingError>;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool in_min(const std::vector<std::string>& components, const velarro::ArtworkSet& artwork) {
  return !velarro::excluded_from_min(components, artwork);
}

// Each loose file counts as one file at its listed length. Subfolders are gathered first, walked
// in parallel, and appended after the files; the final order comes only from the sort in
// list_media_tree.
std::vector<MediaNode> top_level(const fs::path& media, const velarro::ArtworkSet& artwork) {
  std::vector<MediaNode> nodes;
  auto entries = list_folder(media);
  if (!entries) return nodes;
  std::vector<Subfolder> subs;
  for (const auto& e : *entries) {
    if (e.kind == EntryKind::folder) {
      subs.push_back({lossy_utf8(e.name), media / e.name});
    } else if (e.kind == EntryKind::file) {
      MediaNode n{.name = lossy_utf8(e.name), .is_dir = false, .size = e.size};
      n.in_min = in_min({n.name}, artwork);
      n.filtered_size = n.in_min ? n.size : 0;
      n.total_files = 1;
      nodes.push_back(std::move(n));
    }
  }
  auto walked = parallel_subfolder_walk(subs, [&](const Subfolder& s) { return walk_media_subfolder(s, artwork); });
  for (auto& w : walked) {
    MediaNode n{.name = w.name, .is_dir = true, .size = w.bytes};
    n.in_min = in_min({n.name}, artwork);
    // has_children comes from the file count, so a folder holding only empty subfolders shows
    // none.
    n.has_children = w.files > 0;
    n.filtered_size = w.filtered_bytes;
    n.total_files = w.files;
    nodes.push_back(std::move(n));
  }
  return nodes;
}

MediaListing sub_level(const fs::path& target, const std::vector<std::string>& parts,
                       const velarro::ArtworkSet& artwork) {
  auto folder = open_folder(target);
  // An open failure and a listing failure both become the same error, carrying `target`.
  auto entries = folder ? list_open_folder(*folder, true) : std::unexpected(folder.error());
  if (!entries) return std::unexpected(MediaListingError{.folder = target, .error = entries.error()});
  std::vector<MediaNode> nodes;
  // This copy lets each entry's name be pushed and popped. For parts {"Images","Wheel"} and the
  // entry "a.png", the test sees {"Images","Wheel","a.png"}.
  std::vector<std::string> components = parts;
  for (const auto& e : *entries) {
    MediaNode n{.name = lossy_utf8(e.name)};
    // Judged with links followed; a file (or a link to one) shows the length of its own entry,
    // so no bytes appear here that no total holds.
    n.is_dir = followed_kind_at(*folder, e.name).kind == Followed::folder;
    if (n.is_dir) {
      n.size = tree_totals_at(*folder, e.name).bytes;
      auto sub = open_subfolder_followed(*folder, e.name);
      // Here has_children means any entry at all, unlike the file count used at the top level.
      n.has_children = sub && folder_has_entry(*sub);
    } else {
      n.size = e.size;
    }
    components.push_back(n.name);
    n.in_min = in_min(components, artwork);
    components.pop_back();
    // At this level, filtered_size is all or nothing per entry.
    n.filtered_size = n.in_min ? n.size : 0;
    nodes.push_back(std::move(n));
  }
  return nodes;
}

}  // namespace

std::optional<std::vector<std::string>> media_sub_path_parts(std::string_view sub_path) {
  // A leading slash or backslash marks an absolute path, which is refused.
  if (!sub_path.empty() && (sub_path[0] == '/' || sub_path[0] == '\\')) return std::nullopt;
  // A drive prefix such as "C:" is also refused.
  if (sub_path.size() >= 2 && is_ascii_letter(sub_path[0]) && sub_path[1] == ':') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The loop uses `<=` so the text after the last separator is still read. For "a//b/" the parts
  // are "a" and "b", with the empty parts dropped; "" gives no parts at all.
  while (start <= sub_path.size()) {
    std::size_t end = sub_path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = sub_path.size();
    std::string_view part = sub_path.substr(start, end - start);
    // ".." anywhere refuses the whole path, while "." parts are skipped.
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

MediaListing list_media_tree(const std::filesystem::path& source, const std::string& wheel,
                             const std::optional<std::string>& sub_path) {
  // A wheel that is_plain_component rejects gives an empty listing rather than an error.
  if (!is_plain_component(wheel)) return std::vector<MediaNode>{};
  NameLookup lookup;
  // The exact path is used when the lookup finds nothing.
  fs::path media = lookup.find(source / "Media" / wheel).value_or(source / "Media" / wheel);
  std::vector<std::string> parts;
  if (sub_path) {
    auto p = media_sub_path_parts(*sub_path);
    if (!p) return std::vector<MediaNode>{};
    parts = std::move(*p);
  }
  fs::path target = media;
  for (const auto& part : parts) target /= part;
  if (!is_folder(target)) return std::vector<MediaNode>{};

  velarro::ArtworkSet artwork = velarro::wheel_artwork_set(media, lookup);
  // A sub_path that yields no parts, such as "" or ".", still takes sub_level on the media folder
  // itself rather than top_level.
  MediaListing nodes = sub_path ? sub_level(target, parts, artwork) : MediaListing(top_level(media, artwork));
  if (nodes)
    std::stable_sort(nodes->begin(), nodes->end(), [](const MediaNode& a, const MediaNode& b) { return a.name < b.name; });
  return nodes;
}

std::string media_tree_reply(const std::vector<MediaNode>& nodes) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& n : nodes) {
    nlohmann::ordered_json o;
    o["name"] = n.name;
    o["is_dir"] = n.is_dir;
    o["size"] = n.size;
    o["in_min"] = n.in_min;
    o["has_children"] = n.has_children;
    o["filtered_size"] = n.filtered_size;
    o["total_files"] = n.total_files;
    out.push_back(std::move(o));
  }
  // Names are display text already; the replacement never applies.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorvel

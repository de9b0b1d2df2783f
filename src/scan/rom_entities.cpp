// ROM entity listing: entries judged with links followed; only regular files and folders are
// listed, sorted by their ASCII-lower-cased names.
#include "scan/rom_entities.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "fs/folder_listing.h"
#include "platform/text.h"
#include "scan/folder_walks.h"
#include "scan/path_rules.h"
#include "velarro/ascii_case.h"
#include "velarro/rom_extensions.h"
#include "velarro/rom_folder_key.h"
#include "velarro/rom_resolver.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::vector<RomEntity> list_rom_folder(const fs::path& folder, const std::vector<std::string>& extensions) {
  std::vector<std::pair<std::string, RomEntity>> out;  // sort key, entity
  auto open = open_folder(folder);
  if (!open) return {};
  auto entries = list_open_folder(*open);
  if (!entries) return {};
  for (const auto& e : *entries) {
    // Judged with links followed; a link whose target is gone is left out.
    const Followed target = followed_kind_at(*open, e.name);
    RomEntity entity;
    entity.name = lossy_utf8(e.name);
    if (target.kind == Followed::folder) {
      TreeTotals t = tree_totals_at(*open, e.name);
      entity.kind = RomEntity::Kind::Dir;
      entity.size = t.bytes;
      entity.file_count = t.files;
    } else if (target.regular) {
      // The length of the entry itself, as the folder lists it: a link shows its own length,
      // never its target's, which no total holds.
      entity.size = e.size;
      entity.matches_rom_ext = matches_rom_extension(entity.name, extensions);
    } else {
      continue;  // devices, pipes and sockets are no ROMs
    }
    out.emplace_back(velarro::ascii_lowercase(entity.name), std::move(entity));
  }
  // Stable: names equal but for ASCII case keep their listing order.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<RomEntity> sorted;
  sorted.reserve(out.size());
  for (auto& [key, entity] : out) sorted.push_back(std::move(entity));
  return sorted;
}

}  // namespace

bool matches_rom_extension(std::string_view file_name, const std::vector<std::string>& extensions) {
  std::string name = velarro::ascii_lowercase(file_name);
  for (const auto& ext : extensions) {
    if (name.size() < ext.size() + 1) continue;
    if (name.compare(name.size() - ext.size(), ext.size(), ext) == 0 && name[name.size() - ext.size() - 1] == '.')
      return true;
  }
  return false;
}

RomEntitiesReply list_rom_entities(const std::filesystem::path& source, const std::string& wheel) {
  RomEntitiesReply reply;
  if (!is_plain_component(wheel)) return reply;
  velarro::RomResolver resolver;
  velarro::RomResolution resolution = velarro::resolve_rom_paths(source, wheel, resolver);
  std::vector<std::string> extensions = velarro::parse_rom_extensions(resolution.rom_ext);
  for (const auto& path : resolution.rom_paths)
    reply.sources.push_back({.root_path = path,
                             .folder_key = velarro::rom_folder_key(path),
                             .rom_ext = resolution.rom_ext,
                             .entities = list_rom_folder(path, extensions)});
  return reply;
}

std::expected<std::string, std::string> rom_entities_reply(const RomEntitiesReply& reply) {
  nlohmann::ordered_json sources = nlohmann::ordered_json::array();
  for (const auto& s : reply.sources) {
    nlohmann::ordered_json entities = nlohmann::ordered_json::array();
    for (const auto& e : s.entities) {
      nlohmann::ordered_json o;
      o["kind"] = e.kind == RomEntity::Kind::File ? "file" : "dir";
      o["name"] = e.name;
      o["size"] = e.size;
      if (e.kind == RomEntity::Kind::File) o["matches_rom_ext"] = e.matches_rom_ext;
      else o["file_count"] = e.file_count;
      entities.push_back(std::move(o));
    }
    nlohmann::ordered_json o;
    o["root_path"] = s.root_path.native();
    o["folder_key"] = s.folder_key;
    o["rom_ext"] = s.rom_ext;
    o["entities"] = std::move(entities);
    sources.push_back(std::move(o));
  }
  nlohmann::ordered_json out;
  out["sources"] = std::move(sources);
  try {
    return out.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace quorvel

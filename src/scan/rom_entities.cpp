// ROM entity listing: entries judged with links followed; only regular files and folders are
// listed, sorted by their ASCII-lower-cased names.
#include "scan/rom_entities.h"

#include <algorithm>
#include <optional>

#include <tbb/parallel_for.h>

#include <nlohmann/json.hpp>

#include "fs/folder_listing.h"
#include "platform/json_text.h"
#include "platform/text.h"
#include "scan/folder_walks.h"
#include "scan/path_rules.h"
#include "velarro/ascii_case.h"
#include "velarro/rom_extensions.h"
#include "fs/name_lookup.h"
#include "velarro/rom_folder_key.h"
#include "velarro/rom_resolver.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Judged with links followed; a link whose target is gone is left out. The listing has already
// looked at every entry without following links: a regular file with a length needs no second
// look (a length of 0 may also mean that the look failed, so such a file is looked at again).
Followed followed_entry(const FolderHandle& folder, const DirEntry& e) {
  if (e.kind == EntryKind::file && e.size > 0) return {Followed::file, e.size, true};
  return followed_kind_at(folder, e.name);
}

std::vector<RomEntity> list_rom_folder(const fs::path& folder, const std::vector<std::string>& extensions) {
  auto open = open_folder(folder);
  if (!open) return {};
  auto entries = list_open_folder(*open);
  if (!entries) return {};
  std::vector<RomEntity> listed;
  std::vector<std::string> keys;  // the sort key of each listed entity
  // The folders, totalled below: their place in `listed` and their entry (whose name is the
  // one on disk, not the text shown).
  std::vector<std::pair<std::size_t, const DirEntry*>> folders;
  listed.reserve(entries->size());
  keys.reserve(entries->size());
  for (const auto& e : *entries) {
    const Followed target = followed_entry(*open, e);
    RomEntity entity;
    if (target.kind == Followed::folder) {
      entity.kind = RomEntity::Kind::Dir;
      folders.emplace_back(listed.size(), &e);
    } else if (!target.regular) {
      continue;  // devices, pipes and sockets are no ROMs
    }
    entity.name = lossy_utf8(e.name);
    keys.push_back(velarro::ascii_lowercase(entity.name));
    if (entity.kind == RomEntity::Kind::File) {
      // The length of the entry itself, as the folder lists it: a link shows its own length,
      // never its target's, which no total holds.
      entity.size = e.size;
      entity.matches_rom_ext = matches_rom_extension(keys.back(), extensions);
    }
    listed.push_back(std::move(entity));
  }
  // Each folder's tree is walked on its own; a ROM folder of many game folders takes them in parallel.
  tbb::parallel_for(std::size_t{0}, folders.size(), [&](std::size_t i) {
    const auto [at, entry] = folders[i];
    const TreeTotals t = tree_totals_at(*open, entry->name);
    RomEntity& dir = listed[at];
    dir.size = t.bytes;
    dir.file_count = t.files;
  });
  // Stable: names equal but for ASCII case keep their listing order.
  std::vector<std::size_t> order(listed.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<RomEntity> sorted;
  sorted.reserve(listed.size());
  for (std::size_t i : order) sorted.push_back(std::move(listed[i]));
  return sorted;
}

// A JSON string of text that must be UTF-8 already; otherwise the JSON library's own error text
// for it, which the reply has always given.
std::optional<std::string> append_strict_json_string(std::string& out, std::string_view text) {
  if (is_valid_utf8(text)) {
    append_json_string(out, text);
    return std::nullopt;
  }
  try {
    out += nlohmann::json(std::string(text)).dump();
  } catch (const nlohmann::json::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;  // not reached: the library refuses what is not UTF-8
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
  NameLookup lookup;
  velarro::RomResolution resolution = velarro::resolve_rom_paths(source, wheel, resolver, lookup);
  std::vector<std::string> extensions = velarro::parse_rom_extensions(resolution.rom_ext);
  for (const auto& path : resolution.rom_paths)
    reply.sources.push_back({.root_path = path,
                             .folder_key = velarro::rom_folder_key(path, lookup),
                             .rom_ext = resolution.rom_ext,
                             .entities = list_rom_folder(path, extensions)});
  return reply;
}

std::expected<std::string, std::string> rom_entities_reply(const RomEntitiesReply& reply) {
  // Written by hand: a folder of 20,000 entries would otherwise build as many JSON objects first.
  std::size_t size = 16;
  for (const auto& s : reply.sources) {
    size += 64 + 2 * s.root_path.native().size() + s.folder_key.size() + s.rom_ext.size();
    for (const auto& e : s.entities) size += 64 + e.name.size();
  }
  std::string out;
  out.reserve(size);
  out += R"({"sources":[)";
  for (const auto& s : reply.sources) {
    if (&s != &reply.sources.front()) out += ',';
    out += R"({"root_path":)";
    if (auto failed = append_strict_json_string(out, s.root_path.native())) return std::unexpected(std::move(*failed));
    out += R"(,"folder_key":)";
    if (auto failed = append_strict_json_string(out, s.folder_key)) return std::unexpected(std::move(*failed));
    out += R"(,"rom_ext":)";
    if (auto failed = append_strict_json_string(out, s.rom_ext)) return std::unexpected(std::move(*failed));
    out += R"(,"entities":[)";
    for (const auto& e : s.entities) {
      if (&e != &s.entities.front()) out += ',';
      const bool file = e.kind == RomEntity::Kind::File;
      out += file ? R"({"kind":"file","name":)" : R"({"kind":"dir","name":)";
      // Names are shown text already (lossy_utf8), so nothing is replaced here.
      append_json_string(out, e.name);
      out += R"(,"size":)";
      append_json_number(out, e.size);
      if (file) {
        out += e.matches_rom_ext ? R"(,"matches_rom_ext":true})" : R"(,"matches_rom_ext":false})";
      } else {
        out += R"(,"file_count":)";
        append_json_number(out, e.file_count);
        out += '}';
      }
    }
    out += "]}";
  }
  out += "]}";
  return out;
}

}  // namespace quorvel

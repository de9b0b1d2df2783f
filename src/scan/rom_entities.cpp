// ROM entity listing: entries judged with links followed; only regular files and folders are
// listed, sorted by their ASCII-lower-cased names.
#include "scan/rom_entities.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "fs/folder_listing.h"
#include "platform/json_text.h"
#include "platform/text.h"
#include "platform/work_pool.h"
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

RomEntityList list_rom_folder(const fs::path& folder, const std::vector<std::string>& extensions) {
  auto open = open_folder(folder);
  if (!open) return {};
  auto entries = list_open_folder(*open);
  if (!entries) return {};
  RomEntityList listed;
  std::size_t name_bytes = 0;
  for (const auto& e : *entries) name_bytes += e.name.size();
  listed.reserve(entries->size(), name_bytes);
  // The folders, totalled below: their place in `listed` and their entry (whose name is the
  // one on disk, not the text shown).
  std::vector<std::pair<std::size_t, const DirEntry*>> folders;
  std::string lowered;
  for (const auto& e : *entries) {
    const Followed target = followed_entry(*open, e);
    const bool dir = target.kind == Followed::folder;
    if (!dir && !target.regular) continue;  // devices, pipes and sockets are no ROMs
    if (dir) folders.emplace_back(listed.size(), &e);
    const std::string shown = is_valid_utf8(e.name) ? std::string() : lossy_utf8(e.name);
    const std::string_view name = shown.empty() ? std::string_view(e.name) : std::string_view(shown);
    // A file's length is that of the entry itself, as the folder lists it: a link shows its own
    // length, never its target's, which no total holds.
    listed.push_back(dir ? RomEntity::Kind::Dir : RomEntity::Kind::File, name, dir ? 0 : e.size,
                     !dir && matches_rom_extension(name, extensions), 0);
  }
  // Each folder's tree is walked on its own; a ROM folder of many game folders takes them in parallel.
  parallel_for_each_index(folders.size(), [&](std::size_t i) {
    const auto [at, entry] = folders[i];
    const TreeTotals t = tree_totals_at(*open, entry->name);
    listed.set_totals(at, t.bytes, t.files);
  });
  folders = {};
  entries = {};  // the listing goes before the sort needs room
  listed.sort_by_name();
  return listed;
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

RomEntityList::RomEntityList(std::initializer_list<RomEntity> entities) {
  for (const auto& e : entities) push_back(e);
}

void RomEntityList::reserve(std::size_t entities, std::size_t name_bytes) {
  entries_.reserve(entities);
  names_.reserve(name_bytes);
}

void RomEntityList::push_back(RomEntity::Kind kind, std::string_view name, std::uint64_t size, bool matches_rom_ext,
                              std::uint64_t file_count) {
  entries_.push_back({.size = size,
                      .file_count = file_count,
                      .name_at = names_.size(),
                      .name_length = static_cast<std::uint32_t>(name.size()),
                      .kind = kind,
                      .matches_rom_ext = matches_rom_ext});
  names_ += name;
}

void RomEntityList::set_totals(std::size_t i, std::uint64_t size, std::uint64_t file_count) {
  entries_[i].size = size;
  entries_[i].file_count = file_count;
}

void RomEntityList::sort_by_name() {
  const auto lower = [](char c) { return static_cast<unsigned char>(velarro::ascii_lower(c)); };
  std::stable_sort(entries_.begin(), entries_.end(), [&](const Packed& a, const Packed& b) {
    const char* an = names_.data() + a.name_at;
    const char* bn = names_.data() + b.name_at;
    return std::lexicographical_compare(an, an + a.name_length, bn, bn + b.name_length,
                                        [&](char x, char y) { return lower(x) < lower(y); });
  });
}

RomEntity RomEntityList::operator[](std::size_t i) const {
  const Packed& p = entries_[i];
  return {.kind = p.kind,
          .name = std::string(name(i)),
          .size = p.size,
          .matches_rom_ext = p.matches_rom_ext,
          .file_count = p.file_count};
}

bool operator==(const RomEntityList& a, const std::vector<RomEntity>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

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
    for (std::size_t i = 0; i < s.entities.size(); ++i) size += 64 + s.entities.name(i).size();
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
    const RomEntityList& list = s.entities;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out += ',';
      const bool file = list.kind(i) == RomEntity::Kind::File;
      out += file ? R"({"kind":"file","name":)" : R"({"kind":"dir","name":)";
      // Names are shown text already (lossy_utf8), so nothing is replaced here.
      append_json_string(out, list.name(i));
      out += R"(,"size":)";
      append_json_number(out, list.entity_size(i));
      if (file) {
        out += list.matches_rom_ext(i) ? R"(,"matches_rom_ext":true})" : R"(,"matches_rom_ext":false})";
      } else {
        out += R"(,"file_count":)";
        append_json_number(out, list.file_count(i));
        out += '}';
      }
    }
    out += "]}";
  }
  out += "]}";
  return out;
}

}  // namespace quorvel

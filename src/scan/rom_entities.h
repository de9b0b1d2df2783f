// The ROM picker's listing: a wheel's ROM folders resolved afresh, each with its direct files
// and subfolders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct RomEntity {
  enum class Kind : std::uint8_t { File, Dir };
  Kind kind = Kind::File;
  std::string name;
  std::uint64_t size = 0;
  bool matches_rom_ext = false;  // files
  std::uint64_t file_count = 0;  // dirs
  friend bool operator==(const RomEntity&, const RomEntity&) = default;
};

// The entities of one ROM folder, held compactly (their names in one buffer): a folder of a
// million entries is listed in a few tens of megabytes, well under the size of its reply.
class RomEntityList {
 public:
  RomEntityList() = default;
  RomEntityList(std::initializer_list<RomEntity> entities);

  void reserve(std::size_t entities, std::size_t name_bytes);
  void push_back(const RomEntity& e) { push_back(e.kind, e.name, e.size, e.matches_rom_ext, e.file_count); }
  void push_back(RomEntity::Kind kind, std::string_view name, std::uint64_t size, bool matches_rom_ext,
                 std::uint64_t file_count);
  // A folder's totals, once walked; entries apart may be set from several threads at once.
  void set_totals(std::size_t i, std::uint64_t size, std::uint64_t file_count);
  // Stable, by the names' ASCII-lower-cased bytes (a name that is a prefix of another first).
  void sort_by_name();

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  RomEntity operator[](std::size_t i) const;
  RomEntity::Kind kind(std::size_t i) const { return entries_[i].kind; }
  std::string_view name(std::size_t i) const { return {names_.data() + entries_[i].name_at, entries_[i].name_length}; }
  std::uint64_t entity_size(std::size_t i) const { return entries_[i].size; }
  bool matches_rom_ext(std::size_t i) const { return entries_[i].matches_rom_ext; }
  std::uint64_t file_count(std::size_t i) const { return entries_[i].file_count; }

  class const_iterator {
   public:
    using value_type = RomEntity;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    const_iterator(const RomEntityList* list, std::size_t at) : list_(list), at_(at) {}
    RomEntity operator*() const { return (*list_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) { return {list_, at_++}; }
    friend bool operator==(const const_iterator&, const const_iterator&) = default;

   private:
    const RomEntityList* list_ = nullptr;
    std::size_t at_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  friend bool operator==(const RomEntityList& a, const std::vector<RomEntity>& b);

 private:
  struct Packed {
    std::uint64_t size = 0;
    std::uint64_t file_count = 0;
    std::size_t name_at = 0;
    std::uint32_t name_length = 0;
    RomEntity::Kind kind = RomEntity::Kind::File;
    bool matches_rom_ext = false;
  };
  std::vector<Packed> entries_;
  std::string names_;
};

struct RomSourceListing {
  std::filesystem::path root_path;
  std::string folder_key;
  std::string rom_ext;
  RomEntityList entities{};
};

struct RomEntitiesReply {
  std::vector<RomSourceListing> sources{};
};

// Resolves with a fresh resolver (no learned pattern) and lists every folder in resolution
// order. Never fails: an unreadable folder is listed without entities.
RomEntitiesReply list_rom_entities(const std::filesystem::path& source, const std::string& wheel);

// Whether the ASCII-lower-cased name ends with "." and one of the extensions.
bool matches_rom_extension(std::string_view file_name, const std::vector<std::string>& extensions);

// {"sources":[...]}; fails with the writer's text for a root path that is not valid UTF-8.
std::expected<std::string, std::string> rom_entities_reply(const RomEntitiesReply& reply);

}  // namespace quorvel

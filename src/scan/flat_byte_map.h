// A map of names to byte counts in the names' byte order, kept flat: every name in one text and
// one small record per entry, binary-searched by name. A ROM folder of a million files then costs
// its names' bytes and 16 more per file, where a tree of strings costs some 80 per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class FlatByteMap {
 public:
  struct Entry {
    std::string_view name;  // into the map: valid while the map is
    std::uint64_t bytes = 0;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  class Iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = Entry;
    using reference = Entry;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    Entry operator*() const { return map_->at(at_); }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++at_;
      return before;
    }
    friend bool operator==(const Iterator&, const Iterator&) = default;

   private:
    friend class FlatByteMap;
    Iterator(const FlatByteMap* map, std::size_t at) : map_(map), at_(at) {}
    const FlatByteMap* map_ = nullptr;
    std::size_t at_ = 0;
  };
  using value_type = Entry;
  using iterator = Iterator;
  using const_iterator = Iterator;

  // Collects entries in any order; a name given more than once keeps the sum of its bytes.
  class Builder {
   public:
    void reserve(std::size_t entries, std::size_t name_bytes);
    void add(std::string_view name, std::uint64_t bytes);
    // The map; the builder is left empty.
    FlatByteMap build();

   private:
    std::string names_;
    std::vector<std::uint64_t> ends_;  // where each name ends in `names_`, in the order added
    std::vector<std::uint64_t> bytes_;
  };

  FlatByteMap() = default;
  FlatByteMap(std::initializer_list<Entry> entries);

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, records_.size()}; }
  // The `i`-th entry in name order, i < size().
  Entry at(std::size_t i) const { return {name_at(i), records_[i].bytes}; }
  std::optional<std::uint64_t> find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name).has_value(); }

  friend bool operator==(const FlatByteMap&, const FlatByteMap&) = default;

 private:
  // A name begins where the one before it ends.
  struct Record {
    std::uint64_t end = 0;
    std::uint64_t bytes = 0;
    friend bool operator==(const Record&, const Record&) = default;
  };
  std::string_view name_at(std::size_t i) const {
    const std::uint64_t begin = i == 0 ? 0 : records_[i - 1].end;
    return std::string_view(names_).substr(begin, records_[i].end - begin);
  }

  std::string names_;
  std::vector<Record> records_;
};

}  // namespace quorvel

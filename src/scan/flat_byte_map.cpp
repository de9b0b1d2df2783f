// The flat name-to-bytes map: entries gathered in any order, sorted once by an index, written
// out in name order with repeated names summed.
#include "scan/flat_byte_map.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace quorvel {
namespace {

// The positions 0..n-1 in the order of `name(i)`; as 32-bit numbers where they fit, half the
// room of a plain index.
template <class Index, class Name>
std::vector<Index> name_order(std::size_t n, const Name& name) {
  std::vector<Index> order(n);
  std::iota(order.begin(), order.end(), Index{0});
  std::sort(order.begin(), order.end(), [&](Index a, Index b) { return name(a) < name(b); });
  return order;
}

}  // namespace

void FlatByteMap::Builder::reserve(std::size_t entries, std::size_t name_bytes) {
  names_.reserve(name_bytes);
  ends_.reserve(entries);
  bytes_.reserve(entries);
}

void FlatByteMap::Builder::add(std::string_view name, std::uint64_t bytes) {
  names_.append(name);
  ends_.push_back(names_.size());
  bytes_.push_back(bytes);
}

FlatByteMap FlatByteMap::Builder::build() {
  const std::size_t n = ends_.size();
  auto name = [&](std::size_t i) {
    const std::uint64_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(names_).substr(begin, ends_[i] - begin);
  };
  FlatByteMap map;
  map.names_.reserve(names_.size());
  map.records_.reserve(n);
  auto put = [&](const auto& order) {
    for (const auto i : order) {
      const std::string_view text = name(i);
      if (!map.records_.empty() && map.name_at(map.records_.size() - 1) == text) {
        map.records_.back().bytes += bytes_[i];
        continue;
      }
      map.names_.append(text);
      map.records_.push_back({map.names_.size(), bytes_[i]});
    }
  };
  if (n <= std::numeric_limits<std::uint32_t>::max()) put(name_order<std::uint32_t>(n, name));
  else put(name_order<std::size_t>(n, name));
  map.names_.shrink_to_fit();
  map.records_.shrink_to_fit();
  *this = Builder{};
  return map;
}

FlatByteMap::FlatByteMap(std::initializer_list<Entry> entries) {
  Builder builder;
  for (const Entry& e : entries) builder.add(e.name, e.bytes);
  *this = builder.build();
}

std::optional<std::uint64_t> FlatByteMap::find(std::string_view name) const {
  std::size_t low = 0;
  std::size_t high = records_.size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (name_at(mid) < name) low = mid + 1;
    else high = mid;
  }
  if (low < records_.size() && name_at(low) == name) return records_[low].bytes;
  return std::nullopt;
}

}  // namespace quorvel

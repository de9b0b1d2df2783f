// The flat name-to-bytes map against std::map, the order every reader of the kept scan relies on:
// byte order of the names, repeated names summed, lookups by name.
#include "scan/flat_byte_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace quorvel {

void PrintTo(const FlatByteMap::Entry& e, std::ostream* os) { *os << '"' << e.name << "\" " << e.bytes; }

namespace {

using Pairs = std::vector<std::pair<std::string, std::uint64_t>>;

FlatByteMap built(const Pairs& added) {
  FlatByteMap::Builder b;
  for (const auto& [name, bytes] : added) b.add(name, bytes);
  return b.build();
}

Pairs entries_of(const FlatByteMap& map) {
  Pairs out;
  for (const auto& [name, bytes] : map) out.emplace_back(std::string(name), bytes);
  return out;
}

// What std::map makes of the same additions: the order and sums the flat map must match.
Pairs reference(const Pairs& added) {
  std::map<std::string, std::uint64_t> m;
  for (const auto& [name, bytes] : added) m[name] += bytes;
  return {m.begin(), m.end()};
}

TEST(FlatByteMap, HoldsWhatAMapOfTheSameAdditionsHolds) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    Pairs added;
  } cases[] = {
      {"nothing", {}},
      {"one entry", {{"a.zip", 1}}},
      {"listing order is not name order", {{"zeta.zip", 1}, {"Alpha.zip", 2}, {"beta.zip", 3}, {"alpha.zip", 4}}},
      {"a name that is a prefix of another comes first", {{"ab", 1}, {"a", 2}, {"abc", 3}, {"", 4}}},
      {"the empty name", {{"", 7}}},
      {"repeated names add up", {{"b", 1}, {"a", 2}, {"b", 3}, {"", 4}, {"", 5}, {"b", 0}}},
      // Bytes above 0x7f sort after every ASCII byte, as std::string compares them.
      {"bytes above 0x7f", {{"\xc3\xa9.zip", 1}, {"z.zip", 2}, {"\xef\xbf\xbd", 3}, {"\x7f", 4}, {"\xff", 5}}},
      {"a zero byte inside a name", {{"a\0b"s, 1}, {"a"s, 2}, {"a\0a"s, 3}, {"a\x01"s, 4}}},
      {"line feeds and separators", {{"x\ny", 1}, {"x/y", 2}, {"x\\y", 3}, {" x", 4}}},
      {"byte counts past 32 bits", {{"big", 1ull << 40}, {"big", 1ull << 40}, {"max", ~0ull}}},
  };
  for (const auto& c : cases) {
    const FlatByteMap map = built(c.added);
    const Pairs want = reference(c.added);
    EXPECT_EQ(entries_of(map), want) << c.what;
    EXPECT_EQ(map.size(), want.size()) << c.what;
    EXPECT_EQ(map.empty(), want.empty()) << c.what;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(map.find(want[i].first), want[i].second) << c.what << ": " << want[i].first;
      EXPECT_EQ(map.at(i), (FlatByteMap::Entry{want[i].first, want[i].second})) << c.what;
    }
  }
}

TEST(FlatByteMap, FindsOnlyTheExactName) {
  const FlatByteMap map{{"Beta.zip", 2}, {"alpha.zip", 1}, {"", 9}, {"gamma", 3}};
  struct Case {
    std::string_view name;
    std::optional<std::uint64_t> bytes;
  } cases[] = {{"alpha.zip", 1}, {"Beta.zip", 2}, {"gamma", 3},       {"", 9},          {"beta.zip", {}},
               {"alpha", {}},    {"alpha.zip ", {}}, {"gamma.zip", {}}, {"\xff", {}}, {"A", {}}};
  for (const auto& c : cases) {
    EXPECT_EQ(map.find(c.name), c.bytes) << c.name;
    EXPECT_EQ(map.contains(c.name), c.bytes.has_value()) << c.name;
  }
  EXPECT_FALSE(FlatByteMap{}.contains(""));
}

TEST(FlatByteMap, EqualWhenTheSameEntriesWhateverTheOrderAdded) {
  EXPECT_EQ((FlatByteMap{{"b", 2}, {"a", 1}}), (FlatByteMap{{"a", 1}, {"b", 2}}));
  EXPECT_EQ((FlatByteMap{{"a", 1}, {"a", 2}}), (FlatByteMap{{"a", 3}}));
  EXPECT_NE((FlatByteMap{{"a", 1}}), (FlatByteMap{{"a", 2}}));
  EXPECT_NE((FlatByteMap{{"ab", 1}}), (FlatByteMap{{"a", 1}, {"b", 1}}));  // the same bytes, other names
  EXPECT_NE((FlatByteMap{{"", 0}}), FlatByteMap{});
}

// Many names in a shuffled order, each twice: the flat map and std::map agree entry by entry,
// and a builder is empty again once it has built.
TEST(FlatByteMap, AgreesWithAMapOnManyShuffledNames) {
  Pairs added;
  for (int i = 0; i < 5000; ++i) {
    added.emplace_back(fmt::format("game {:05} ({}).zip", i * 7919 % 5000, i % 3 ? "USA" : "Europe"), i);
    added.emplace_back(fmt::format("g{}", i % 97), 1);
  }
  std::shuffle(added.begin(), added.end(), std::mt19937(7));
  FlatByteMap::Builder b;
  b.reserve(added.size(), 100000);
  for (const auto& [name, bytes] : added) b.add(name, bytes);
  const FlatByteMap map = b.build();
  EXPECT_EQ(entries_of(map), reference(added));
  EXPECT_TRUE(b.build().empty());
}

}  // namespace
}  // namespace quorvel

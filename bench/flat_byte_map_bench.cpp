// The kept ROM index at a million entries: FlatByteMap against the std::map it replaced, the
// same names added in the same shuffled order. Prints the heap each holds once built, the time
// to build it, to walk it in order and to look every name up.
//
//   bench_flat_byte_map [entries]    (default 1,000,000)
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "scan/flat_byte_map.h"

namespace {

using quorvel::FlatByteMap;
using Clock = std::chrono::steady_clock;

// Bytes the allocator has handed out from its arenas plus those in separately mapped large blocks;
// measure takes the difference of two calls, so only what a build leaves allocated is counted.
std::size_t heap_in_use() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One row of the printed table for one map: times are wall seconds on a steady clock, and
// megabytes are decimal (1e6 bytes).
struct Figures {
  double megabytes = 0;
  double build_s = 0;
  double walk_s = 0;
  double find_s = 0;
  std::uint64_t check = 0;  // what the walk and the lookups summed: the same for both
};

template <class Build, class Walk, class Find>
Figures measure(const std::vector<std::string>& names, const Build& build, const Walk& walk, const Find& find) {
  Figures f;
  const std::size_t before = heap_in_use();
  auto start = Clock::now();
  // The map stays alive through the walk and every lookup and is freed only when measure returns,
  // so the heap delta taken next is what the built map holds, not what building it briefly used.
  const auto map = build();
  f.build_s = seconds_since(start);
  f.megabytes = static_cast<double>(heap_in_use() - before) / 1e6;
  start = Clock::now();
  f.check += walk(map);
  f.walk_s = seconds_since(start);
  start = Clock::now();
  for (const auto& n : names) f.check += find(map, n);
  f.find_s = seconds_since(start);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  std::vector<std::string> names;
  names.reserve(n);
  // Fixed-width names: i = 42 gives "rom000042.zip", so up to a million entries every name is 13
  // bytes long.
  for (std::size_t i = 0; i < n; ++i) names.push_back(fmt::format("rom{:06}.zip", i));
  // A fixed seed gives the same shuffled order on every run, and both maps are built from this one
  // order.
  std::shuffle(names.begin(), names.end(), std::mt19937(1));

  const Figures flat = measure(
      names,
      [&] {
        FlatByteMap::Builder b;
        // Entry count and total name bytes, exact while every name has the length of the first.
        b.reserve(names.size(), names.size() * names.front().size());
        for (std::size_t i = 0; i < names.size(); ++i) b.add(names[i], i);
        return b.build();
      },
      [](const FlatByteMap& m) {
        std::uint64_t sum = 0;
        for (const auto& [name, bytes] : m) sum += bytes + name.size();
        return sum;
      },
      [](const FlatByteMap& m, const std::string& name) { return m.find(name).value_or(0); });
  const Figures tree = measure(
      names,
      [&] {
        std::map<std::string, std::uint64_t> m;
        // A missing key starts at 0 and the names are unique, so each value ends as i, the same
        // value the flat map holds.
        for (std::size_t i = 0; i < names.size(); ++i) m[names[i]] += i;
        return m;
      },
      [](const std::map<std::string, std::uint64_t>& m) {
        std::uint64_t sum = 0;
        for (const auto& [name, bytes] : m) sum += bytes + name.size();
        return sum;
      },
      [](const std::map<std::string, std::uint64_t>& m, const std::string& name) { return m.find(name)->second; });

  fmt::print("{} names of {} bytes, added in a shuffled order\n", n, names.front().size());
  fmt::print("{:<12} {:>10} {:>10} {:>10} {:>12}\n", "", "heap MB", "build s", "walk s", "find all s");
  for (const auto& [label, f] : {std::pair{"FlatByteMap", flat}, std::pair{"std::map", tree}})
    fmt::print("{:<12} {:>10.1f} {:>10.3f} {:>10.3f} {:>12.3f}\n", label, f.megabytes, f.build_s, f.walk_s, f.find_s);
  // Each check is the sum of the indices twice (walk and lookups) plus every name length once: for
  // a million names, 2 × 499,999,500,000 + 13,000,000 = 1,000,012,000,000.
  if (flat.check != tree.check) {
    fmt::print("the two maps disagree\n");
    return 1;
  }
  return 0;
}

// Letter-case twins found by sorting the folded paths' hashes; temporaries checked against the
// few planned names that could be taken for one.
#include "copy_job/planned_names.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fs/replace_file.h"
#include "platform/letter_case.h"
#include "platform/text.h"

namespace quorvel {
namespace fs = std::filesystem;
namespace {

std::string key_of(std::string_view text, bool ignores_case) {
  return ignores_case ? fold_letter_case(text) : std::string(text);
}

std::string_view last_name(std::string_view text) {
  const auto slash = text.rfind('/');
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

// Whether a file of this name could be taken for a temporary, which starts with ".qv".
bool hidden_like(std::string_view name, bool ignores_case) {
  if (!name.starts_with('.')) return false;
  return (ignores_case ? fold_letter_case(name.substr(0, 3)) : std::string(name.substr(0, 3))) == ".qv";
}

}  // namespace

PlannedNames::PlannedNames(std::size_t count, const std::function<std::string(std::size_t)>& dst, bool ignores_case) {
  {
    // Hashes and plan positions only: a 300,000-file plan keeps no second copy of its paths.
    std::vector<std::pair<std::size_t, std::size_t>> hashed;
    hashed.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
      hashed.emplace_back(std::hash<std::string>{}(key_of(dst(i), ignores_case)), i);
    std::sort(hashed.begin(), hashed.end());
    for (std::size_t from = 0; from < hashed.size();) {
      std::size_t to = from + 1;
      while (to < hashed.size() && hashed[to].first == hashed[from].first) ++to;
      if (to - from > 1) {
        // In plan order: each path's first planned one with the same (folded) text leads; the
        // same text again is one file planned twice, other letter case a twin.
        std::vector<std::pair<std::string, std::size_t>> leaders;
        for (std::size_t k = from; k < to; ++k) {
          const std::size_t i = hashed[k].second;
          std::string key = key_of(dst(i), ignores_case);
          auto leader = std::find_if(leaders.begin(), leaders.end(), [&](const auto& l) { return l.first == key; });
          if (leader == leaders.end()) {
            leaders.emplace_back(std::move(key), i);
          } else if (dst(leader->second) != dst(i)) {
            twins_.emplace(i, leader->second);
          } else {
            repeated_.insert(leader->second);
            repeated_.insert(i);
          }
        }
      }
      from = to;
    }
  }

  // A temporary's name starts with ".qv", so only planned names that do can be taken for one.
  std::unordered_set<std::string> hidden;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string text = dst(i);
    if (hidden_like(last_name(text), ignores_case)) hidden.insert(key_of(text, ignores_case));
  }
  if (hidden.empty()) return;
  for (std::size_t i = 0; i < count; ++i) {
    const fs::path p = dst(i);
    unsigned form = 0;
    while (hidden.contains(key_of((p.parent_path() / temp_name_for(p.filename().native(), form)).native(), ignores_case)))
      ++form;
    if (form > 0) forms_.emplace(i, form);
  }
}

std::optional<std::size_t> PlannedNames::twin_of(std::size_t i) const {
  auto it = twins_.find(i);
  if (it == twins_.end()) return std::nullopt;
  return it->second;
}

unsigned PlannedNames::temp_form(std::size_t i) const {
  auto it = forms_.find(i);
  return it == forms_.end() ? 0 : it->second;
}

std::string letter_case_twin_text(const fs::path& first) {
  return "not copied: this drive does not tell letter case apart, and " + display_text(first) +
         " is planned before it under the same name in other letter case";
}

}  // namespace quorvel

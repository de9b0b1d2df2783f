// The names a job writes as its destination sees them. On a drive that ignores letter case, two
// planned files whose paths differ only in case are one file there: the first planned lands and
// each later one is a twin that must not. And on every drive, each file's temporary gets a name
// that no planned file has in that folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace quorvel {

class PlannedNames {
 public:
  // `dst(i)` for i < `count`: the destinations' texts in the order the job handles them.
  PlannedNames(std::size_t count, const std::function<std::string(std::size_t)>& dst, bool ignores_case);
  PlannedNames() = default;

  // The earlier destination that destination `i` is a letter-case twin of, if any. The same path
  // planned twice is no twin: it is one file.
  std::optional<std::size_t> twin_of(std::size_t i) const;
  // Whether destination `i`'s very text is planned more than once.
  bool repeated(std::size_t i) const { return repeated_.contains(i); }
  // The form of destination `i`'s temporary name (see temp_name_for): 0 unless the plan writes
  // a file of that name.
  unsigned temp_form(std::size_t i) const;

 private:
  std::unordered_map<std::size_t, std::size_t> twins_;
  std::unordered_map<std::size_t, unsigned> forms_;
  std::unordered_set<std::size_t> repeated_;
};

// The error text of a twin that is not copied, naming the file that lands in its place.
std::string letter_case_twin_text(const std::filesystem::path& first);

}  // namespace quorvel

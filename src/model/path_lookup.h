// How the scan, the listings and the plan find a name they did not list themselves, and what a
// folder's one identity is, without the floors that apply the rules knowing the disk.
#pragma once

#include <filesystem>
#include <optional>

namespace quorvel {

class PathLookup {
 public:
  virtual ~PathLookup() = default;
  // The path under which `p` is found, answered as a drive that ignores letter case answers
  // it: `p` itself when it exists as written, else each missing name matched in its folder's
  // listing. None when nothing, or more than one name and none exactly, matches.
  virtual std::optional<std::filesystem::path> find(const std::filesystem::path& p) const = 0;
  // The same for a name the caller already failed to open as written: the exact name is not
  // looked at again.
  virtual std::optional<std::filesystem::path> find_missing(const std::filesystem::path& p) const = 0;
  // An existing folder's identity: its canonical path, each name spelled as its folder's listing
  // spells it; `p` as passed when it cannot be made canonical.
  virtual std::filesystem::path identity(const std::filesystem::path& p) const = 0;
};

}  // namespace quorvel

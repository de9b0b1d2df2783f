// The destination checks of cmd_start_copy, in the order the page sees their errors.
#include "commands/copy_destination.h"

#include "commands/whole_file.h"
#include "fs/destination_lock.h"
#include "fs/name_lookup.h"
#include "platform/os_error.h"

namespace quorvel {
namespace fs = std::filesystem;

std::optional<AppError> destination_text_fault(const std::string& dest) {
  // An empty text would put the whole copy below the process's working folder.
  if (dest.empty()) return AppError::invalid_destination("the destination folder is not set");
  // The system would take the text before a NUL and create that folder instead.
  if (!path_is_representable(fs::path(dest)))
    return AppError::invalid_destination("the destination path holds a NUL character");
  return std::nullopt;
}

bool lexically_at_or_below(const fs::path& folder, const fs::path& root) {
  if (root.empty()) return false;
  auto it = folder.begin();
  for (const auto& part : root) {
    if (part.empty()) continue;
    while (it != folder.end() && it->empty()) ++it;
    if (it == folder.end() || *it != part) return false;
    ++it;
  }
  return true;
}

AppError destination_busy_error() {
  return AppError::invalid_destination("another copy is writing into this folder");
}

namespace {

// The nearest folder that exists at or above `folder`, as written.
fs::path existing_part(const fs::path& folder) {
  std::error_code ec;
  fs::path at = fs::absolute(folder, ec);
  if (ec) return {};
  while (!fs::is_directory(at, ec)) {
    if (!at.has_relative_path()) return {};
    at = at.parent_path();
  }
  return at;
}

}  // namespace

Result<fs::path> prepare_copy_destination(const std::string& dest, const fs::path& source_root, bool refuse_busy) {
  if (auto fault = destination_text_fault(dest)) return error_result(std::move(*fault));
  const fs::path destination(dest);
  // Both judged by their identities, links resolved and each name spelled as the drive spells
  // it: on a drive that ignores letter case, a destination typed in another case than the
  // source is still the source (and such a drive need not keep inode numbers either).
  // Inside the source, the copy would write into the installation it reads, and each rerun
  // would walk the earlier copy and nest it again.
  const NameLookup lookup;
  const fs::path source = lookup.identity(source_root);
  if (lexically_at_or_below(lookup.future_identity(destination), source))
    return error_result(AppError::invalid_destination("the destination lies inside the source installation"));
  std::error_code ec;
  if (!fs::is_directory(destination, ec)) {
    ec.clear();
    if (refuse_busy)
      if (const fs::path holder = existing_part(destination); !holder.empty() && DestinationLock::writer_at_or_above(holder))
        return error_result(destination_busy_error());
    fs::create_directories(destination, ec);
    if (ec) return error_result(AppError::invalid_destination(os_error_text(ec)));
  }
  // Copying an installation onto itself would overwrite its own main-menu lists.
  const bool same = fs::equivalent(destination, source_root, ec) && !ec;
  if (same || NameLookup().identity(destination) == source)
    return error_result(AppError::invalid_destination("the destination is the source installation"));
  return destination;
}

}  // namespace quorvel

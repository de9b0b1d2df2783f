// The destination checks of cmd_start_copy, in the order the page sees their errors.
#include "commands/copy_destination.h"

#include "commands/whole_file.h"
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

namespace {

// Both with links resolved as far as they exist.
bool at_or_below(const fs::path& folder, const fs::path& root) {
  std::error_code ec;
  const fs::path f = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  const fs::path r = fs::weakly_canonical(root, ec);
  if (ec) return false;
  return lexically_at_or_below(f, r);
}

}  // namespace

Result<fs::path> prepare_copy_destination(const std::string& dest, const fs::path& source_root) {
  if (auto fault = destination_text_fault(dest)) return error_result(std::move(*fault));
  const fs::path destination(dest);
  // Inside the source, the copy would write into the installation it reads, and each rerun
  // would walk the earlier copy and nest it again.
  if (at_or_below(destination, source_root))
    return error_result(AppError::invalid_destination("the destination lies inside the source installation"));
  std::error_code ec;
  if (!fs::is_directory(destination, ec)) {
    ec.clear();
    fs::create_directories(destination, ec);
    if (ec) return error_result(AppError::invalid_destination(os_error_text(ec)));
  }
  // Copying an installation onto itself would overwrite its own main-menu lists.
  if (fs::equivalent(destination, source_root, ec) && !ec)
    return error_result(AppError::invalid_destination("the destination is the source installation"));
  return destination;
}

}  // namespace quorvel

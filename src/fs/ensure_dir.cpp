// Folder creation outward from the deepest existing folder, relative to folder handles.
#include "fs/ensure_dir.h"

#include <fcntl.h>

#include <cerrno>

#include "fs/folder_handle.h"
#include "fs/held_folder.h"

namespace quorvel {
namespace {

// Something already stands at the path (EEXIST) or in place of one of its parents (ENOTDIR):
// both count as done, as on Windows, where both are the already-exists error.
bool already_there(int err) { return err == EEXIST || err == ENOTDIR; }

}  // namespace

std::expected<void, FsError> ensure_dir(const std::filesystem::path& folder, const HeldFolder* held) {
  const DestPlace at = dest_place(folder, held);
  if (at.base == AT_FDCWD && at.rel.empty()) return {};
  Fd made;
  if (int err = open_folder_below(at.base, at.rel, true, made, at.links); err && !already_there(err))
    return std::unexpected(fs_error_from_errno(err));
  return {};
}

}  // namespace quorvel

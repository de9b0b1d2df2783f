// Folder creation outward from the deepest existing folder.
#include "fs/ensure_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "fs/long_path.h"

namespace quorvel {
namespace {

// Something already stands at the path (EEXIST) or in place of one of its parents (ENOTDIR):
// both count as done, as on Windows, where both are the already-exists error.
bool already_there(int err) { return err == EEXIST || err == ENOTDIR; }

std::string parent_text(const std::string& path) {
  auto end = path.find_last_not_of('/');
  if (end == std::string::npos) return {};
  auto slash = path.rfind('/', end);
  if (slash == std::string::npos) return {};
  auto keep = path.find_last_not_of('/', slash);
  return keep == std::string::npos ? path.substr(0, 1) : path.substr(0, keep + 1);
}

int make_dirs(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int err = errno;
  if (already_there(err)) return 0;
  if (err != ENOENT) return err;
  std::string parent = parent_text(path);
  if (parent.empty() || parent == path) return err;
  if (int e = make_dirs(parent)) return e;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  err = errno;
  return already_there(err) ? 0 : err;
}

}  // namespace

std::expected<void, FsError> ensure_dir(const std::filesystem::path& folder) {
  const std::string& path = system_path(folder).native();
  if (path.empty()) return {};
  if (int err = make_dirs(path)) return std::unexpected(fs_error_from_errno(err));
  return {};
}

}  // namespace quorvel

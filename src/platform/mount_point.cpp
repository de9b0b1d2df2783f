// Mount points found by device ids.
#include "platform/mount_point.h"

#include <sys/stat.h>

namespace quorvel {
namespace fs = std::filesystem;
namespace {

// stat follows links, so the device is that of the link's target.
bool device_of(const fs::path& p, dev_t& dev) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return false;
  dev = st.st_dev;
  return true;
}

}  // namespace

fs::path mount_point_of(const fs::path& path) {
  std::error_code ec;
  fs::path at = fs::absolute(path, ec);
  // When absolute() fails, the path is used as given.
  if (ec) at = path;
  fs::path real;
  // The deepest folder that exists, with its links resolved.
  for (;;) {
    real = fs::canonical(at, ec);
    // canonical() fails on a missing path, so the climb goes up until a folder exists or the root
    // is reached: for a missing /media/stick/a/b, /media/stick/a is tried next.
    if (!ec || at == at.parent_path()) break;
    at = at.parent_path();
  }
  // Not even the root resolved, so "/" is the answer.
  if (ec) return "/";
  dev_t dev = 0;
  if (!device_of(real, dev)) return real;
  while (real != real.parent_path()) {
    dev_t up = 0;
    // The climb stops at the first parent on another device, or one that cannot be read: real is
    // then the top of its file system.
    if (!device_of(real.parent_path(), up) || up != dev) return real;
    real = real.parent_path();
  }
  return real;
}

bool mount_point_present(const fs::path& root) {
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const fs::path parent = root.parent_path();
  // The root, or a path with no parent, counts as mounted once it is a folder.
  if (root == "/" || parent == root || parent.empty()) return true;
  struct stat up {};
  if (::stat(parent.c_str(), &up) != 0) return false;
  // A folder whose drive was unmounted shows its parent's device, so a differing device means the
  // mount is still there.
  return up.st_dev != st.st_dev;
}

}  // namespace quorvel

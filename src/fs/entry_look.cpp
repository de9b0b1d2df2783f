// One look per listed entry, relative to its open folder.
#include "fs/entry_look.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace quorvel {

EntryLook look_at_entry(int dir_fd, const char* name, unsigned char d_type) {
  if (d_type == DT_DIR) return {EntryLook::folder};
  if (d_type == DT_LNK) return {EntryLook::link};
  if (d_type != DT_UNKNOWN && d_type != DT_REG) return {EntryLook::other};
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return {d_type == DT_REG ? EntryLook::file : EntryLook::other};
  if (S_ISREG(st.st_mode)) return {EntryLook::file, static_cast<std::uint64_t>(st.st_size)};
  if (S_ISDIR(st.st_mode)) return {EntryLook::folder};
  if (S_ISLNK(st.st_mode)) return {EntryLook::link};
  return {EntryLook::other};
}

}  // namespace quorvel

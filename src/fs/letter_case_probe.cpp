// The letter-case probe: one file made, looked up with every letter's case turned, removed.
#include "fs/letter_case_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <random>
#include <string>

namespace quorvel {

std::optional<bool> folder_ignores_letter_case(int folder) {
  std::random_device rd;
  // Two random 32-bit values, eight hex digits each, make a fresh name. With O_EXCL an existing
  // file is never reused.
  const std::string name = fmt::format(".qv-Case-Probe-{:08x}{:08x}", rd(), rd());
  std::string turned = name;
  // Only ASCII letters flip. The name always holds letters, so turned always differs from name.
  for (char& c : turned) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // Any create failure, whatever its cause, gives none.
  if (fd < 0) return std::nullopt;
  ::close(fd);
  struct stat st {};
  // The result is taken before the unlink, whose failure is ignored.
  const bool found = ::fstatat(folder, turned.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  ::unlinkat(folder, name.c_str(), 0);
  return found;
}

}  // namespace quorvel

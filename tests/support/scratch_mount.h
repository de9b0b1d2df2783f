// A small tmpfs mounted for a test (we run as root), to take a real drive away mid-job and bring
// a fresh one back. Where mounting is not permitted, `reason` says why and the test skips.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace quorvel::test {

class ScratchMount {
 public:
  explicit ScratchMount(std::filesystem::path at) : at_(std::move(at)) {
    std::filesystem::create_directories(at_);
    mounted_ = mount_fresh();
  }
  ~ScratchMount() {
    while (::umount2(at_.c_str(), MNT_DETACH) == 0) {
    }
  }
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  const std::filesystem::path& path() const { return at_; }

  // A new, empty tmpfs at the same place.
  bool mount_fresh() {
    if (::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=256m") == 0) return true;
    reason_ = std::string("mounting a tmpfs is not permitted here: ") + std::strerror(errno);
    return false;
  }
  // Taken away as `umount -l` does: open handles keep the old one, the path no longer leads there.
  bool detach() { return ::umount2(at_.c_str(), MNT_DETACH) == 0; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace quorvel::test

// An emulated USB stick that a test can stall: an image file served by nbdkit, exposed as a
// file by nbdfuse, attached to a loop device and mounted (ext4 by the kernel, exFAT through
// its FUSE driver). Stopping nbdkit (SIGSTOP) stalls every read and write that reaches the
// device, as a stick that stops answering does. Where a tool is missing or mounting is refused,
// `reason` says why and the test skips.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace quorvel::test {

class NbdStick {
 public:
  enum class Format { ext4, exfat };

  NbdStick(Format format, const std::filesystem::path& work, unsigned mib = 64);
  ~NbdStick();
  NbdStick(const NbdStick&) = delete;
  NbdStick& operator=(const NbdStick&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  const std::filesystem::path& path() const { return at_; }
  const char* name() const { return format_ == Format::ext4 ? "ext4" : "exFAT"; }

  // Unmounts and mounts again, so that nothing of it is cached: the next look at a file or
  // folder on it must read the device.
  bool remount();
  // The device stops answering / answers again.
  void stall();
  void resume();

 private:
  bool run(const std::string& command);
  bool mount();
  bool unmount();

  Format format_;
  std::filesystem::path work_, image_, socket_, fuse_dir_, at_;
  std::string loop_;
  pid_t nbdkit_ = -1, nbdfuse_ = -1;
  bool mounted_ = false, stalled_ = false;
  std::string reason_;
};

}  // namespace quorvel::test

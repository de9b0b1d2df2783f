// The emulated USB stick of bench/stick/stick.sh for a test: an image served by nbdkit (at a
// limited rate, or at full speed), attached through nbdfuse and a loop device, formatted ext4
// or exFAT and mounted. `pull` kills nbdkit (the stick is gone while its file system stays
// mounted), `replug` mounts the same image again at the same place, `stall` stops nbdkit
// (SIGSTOP) so that every read and write reaching the device waits. Where the tools, root, FUSE
// or loop devices are refused, `reason` says why and the test skips.
#pragma once

#include <filesystem>
#include <string>

namespace quorvel::test {

struct StickSetup {
  // In bits per second as nbdkit takes it ("40M": 5 MB/s); "full": no limit.
  std::string rate = "full";
  unsigned mib = 64;
  // The loop device reads past the page cache and with no read-ahead, so that after `remount`
  // a look at the stick reaches the device (and waits while it is stalled).
  bool direct = false;
};

class EmulatedStick {
 public:
  // `kind` "ext4" or "exfat"; the stick's files go below `work`.
  EmulatedStick(const std::filesystem::path& work, const std::string& kind, const StickSetup& setup = {});
  ~EmulatedStick();
  EmulatedStick(const EmulatedStick&) = delete;
  EmulatedStick& operator=(const EmulatedStick&) = delete;

  bool plugged() const { return plugged_; }
  const std::string& reason() const { return reason_; }
  std::filesystem::path mount_point() const { return dir_ / "mnt"; }
  const char* name() const { return kind_ == "ext4" ? "ext4" : "exFAT"; }

  bool pull();
  bool replug();
  // Unmounts and mounts again with nothing of the stick cached: the next look at a file or
  // folder on it reads the device.
  bool remount();
  // The device stops answering / answers again (resume is harmless when it is not stalled).
  void stall();
  void resume();

 private:
  bool run(const std::string& args);

  std::string kind_;
  std::filesystem::path dir_;
  bool plugged_ = false, stalled_ = false;
  std::string reason_;
};

}  // namespace quorvel::test

// The emulated slow stick of bench/stick/stick.sh for a test: an image served by nbdkit at a
// limited rate, attached through nbdfuse and a loop device, formatted and mounted. `pull` kills
// nbdkit (the stick is gone while its file system stays mounted), `replug` mounts the same image
// again at the same place. Where the tools, root or FUSE are missing, `reason` says why.
#pragma once

#include <filesystem>
#include <string>

namespace quorvel::test {

class SlowStick {
 public:
  // `kind` "ext4" or "exfat"; `rate` in bits per second as nbdkit takes it ("24M": 3 MB/s).
  SlowStick(const std::filesystem::path& work, const std::string& kind, const std::string& rate, unsigned mib);
  ~SlowStick();
  SlowStick(const SlowStick&) = delete;
  SlowStick& operator=(const SlowStick&) = delete;

  bool plugged() const { return plugged_; }
  const std::string& reason() const { return reason_; }
  std::filesystem::path mount_point() const { return dir_ / "mnt"; }

  bool pull();
  bool replug();

 private:
  bool run(const std::string& args);

  std::filesystem::path dir_;
  bool plugged_ = false;
  std::string reason_;
};

}  // namespace quorvel::test

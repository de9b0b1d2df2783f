// A real drive for a test: a small exFAT or FAT32 image mounted through Debian's FUSE drivers
// (exfat-fuse on a loop device, fusefat), or an ext4 image on a loop device. Where a tool is
// missing or mounting is refused, `reason` says why and the test skips.
#pragma once

#include <filesystem>
#include <string>

namespace quorvel::test {

enum class DriveKind { exfat, fat32, ext4 };

class DriveImage {
 public:
  DriveImage(DriveKind kind, const std::filesystem::path& work, unsigned mib = 64);
  ~DriveImage();
  DriveImage(const DriveImage&) = delete;
  DriveImage& operator=(const DriveImage&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  // The mount point.
  const std::filesystem::path& path() const { return at_; }
  const char* name() const;

  // Unmounts, waiting for a FUSE driver to let the image go; false when it could not.
  bool unmount();
  // Mounts the same image again.
  bool mount();
  // ext4: the file system stops as a dead controller would (FS_IOC_SHUTDOWN); `flush_log` false
  // drops what the journal has not written yet. 0 or the errno.
  int shut_down(bool flush_log);
  // ext4: the image is checked (e2fsck, repairs allowed); true when it is clean afterwards.
  bool check();
  // Whether the FUSE driver of this mount still serves it.
  bool driver_alive() const;

 private:
  bool run(const std::string& command);

  DriveKind kind_;
  std::filesystem::path image_;
  std::filesystem::path at_;
  std::string loop_;  // exfat: the loop device the driver reads
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace quorvel::test

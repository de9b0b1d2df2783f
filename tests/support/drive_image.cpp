// Images made with mkfs, mounted with the system's own tools.
#include "support/drive_image.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "support/system_tools.h"

namespace quorvel::test {
namespace fs = std::filesystem;
namespace {

#ifndef FS_IOC_SHUTDOWN
// This defines the shutdown request number when the system headers lack it. shut_down picks
// between the two flag values below according to flush_log.
#define FS_IOC_SHUTDOWN _IOR('X', 125, __u32)
#endif
constexpr unsigned shutdown_flush = 1;   // EXT4_GOING_FLAGS_LOGFLUSH
constexpr unsigned shutdown_nolog = 2;   // EXT4_GOING_FLAGS_NOLOGFLUSH

// A folder whose device id differs from its parent's is a mount point. If either stat fails, the
// answer is false.
bool is_mount_point(const fs::path& p) {
  struct stat st {}, up {};
  if (::stat(p.c_str(), &st) != 0 || ::stat(p.parent_path().c_str(), &up) != 0) return false;
  return st.st_dev != up.st_dev;
}

}  // namespace

// On a missing tool or an image that cannot be made, the constructor returns early and the reason
// is left in reason_. The rows of need are indexed by DriveKind's integer value, so their order
// must follow the enum: exfat, fat32, ext4.
DriveImage::DriveImage(DriveKind kind, const fs::path& work, unsigned mib) : kind_(kind) {
  image_ = work / (std::string(name()) + ".img");
  at_ = work / name();
  fs::create_directories(at_);
  const char* need[3][3] = {{"mkfs.exfat", "mount.exfat-fuse", "losetup"},
                            {"mkfs.vfat", "fusefat", "fusermount"},
                            {"mkfs.ext4", "e2fsck", "mount"}};
  for (const char* tool : need[static_cast<int>(kind)])
    if (!has_tool(tool)) {
      reason_ = std::string(tool) + " is not installed (scripts/install-deps.sh installs it)";
      return;
    }
  if (::truncate(image_.c_str(), 0) != 0 && errno != ENOENT) return;
  {
    const int fd = ::open(image_.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    // mib << 20 turns MiB into bytes; for example, 64 becomes 67108864.
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(mib) << 20) != 0) {
      reason_ = "cannot make the image file";
      if (fd >= 0) ::close(fd);
      return;
    }
    ::close(fd);
  }
  // "-F 32" forces FAT32. For ext4, -F lets mkfs work on a plain file and -q keeps it quiet.
  const std::string mkfs = kind == DriveKind::exfat   ? "mkfs.exfat "
                           : kind == DriveKind::fat32 ? "mkfs.vfat -F 32 "
                                                      : "mkfs.ext4 -q -F ";
  if (!run(mkfs + shell_quoted(image_))) return;
  mount();
}

// The drive is unmounted before its loop device is detached, and only then is the image removed.
// Errors are ignored at every step.
DriveImage::~DriveImage() {
  unmount();
  if (!loop_.empty()) run("losetup -d " + loop_);
  std::error_code ec;
  fs::remove(image_, ec);
}

const char* DriveImage::name() const {
  switch (kind_) {
    case DriveKind::exfat: return "exfat";
    case DriveKind::fat32: return "fat32";
    default: return "ext4";
  }
}

bool DriveImage::run(const std::string& command) { return run_tool(command, reason_); }

bool DriveImage::mount() {
  switch (kind_) {
    case DriveKind::exfat: {
      // As root the driver wants a block device.
      if (loop_.empty()) {
        // The loop device is attached only once and kept in loop_, so a remount reuses it. The
        // destructor detaches it.
        loop_ = attach_loop_device(image_);
        if (loop_.empty()) {
          reason_ = "no loop device could be set up for the exFAT image (mounting may not be permitted here)";
          return false;
        }
      }
      mounted_ = run("mount.exfat-fuse " + loop_ + " " + shell_quoted(at_));
      break;
    }
    case DriveKind::fat32: mounted_ = run("fusefat -o rw+ " + shell_quoted(image_) + " " + shell_quoted(at_)); break;
    case DriveKind::ext4: mounted_ = run("mount -o loop " + shell_quoted(image_) + " " + shell_quoted(at_)); break;
  }
  return mounted_;
}

bool DriveImage::unmount() {
  if (!mounted_) return true;
  const bool fuse = kind_ != DriveKind::ext4;
  // If the normal unmount fails, a lazy "umount -l" is tried.
  if (!run((fuse ? "fusermount -u " : "umount ") + shell_quoted(at_)) && !run("umount -l " + shell_quoted(at_))) return false;
  mounted_ = false;
  // A FUSE driver writes back and ends after the unmount returns; the image is whole only then.
  for (int i = 0; i < 500 && fuse; ++i) {
    const std::string held = "fuser -s " + shell_quoted(kind_ == DriveKind::exfat ? fs::path(loop_) : image_) + " 2>/dev/null";
    if (std::system(held.c_str()) != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !is_mount_point(at_);
}

// The result is 0 on success, or the errno from either the open or the ioctl.
int DriveImage::shut_down(bool flush_log) {
  const int fd = ::open(at_.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return errno;
  unsigned flags = flush_log ? shutdown_flush : shutdown_nolog;
  const int rc = ::ioctl(fd, FS_IOC_SHUTDOWN, &flags);
  const int err = rc == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

bool DriveImage::check() {
  // The first pass repairs with -y and its status is ignored. The second, read-only pass with -n
  // decides: only an exit status of 0 counts as clean.
  std::system(("e2fsck -fy " + shell_quoted(image_) + " >/dev/null 2>&1").c_str());
  return std::system(("e2fsck -fn " + shell_quoted(image_) + " >/dev/null 2>&1").c_str()) == 0;
}

bool DriveImage::driver_alive() const {
  struct statvfs st {};
  // A mounted FUSE folder whose statvfs fails means its driver process is gone.
  return mounted_ && ::statvfs(at_.c_str(), &st) == 0;
}

}  // namespace quorvel::test

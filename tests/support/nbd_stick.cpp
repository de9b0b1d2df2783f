// The stallable stick: nbdkit and nbdfuse started as children, the loop device and the mount
// made with the system's tools, all undone in reverse order (the device answering again first).
#include "support/nbd_stick.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "support/system_tools.h"

namespace quorvel::test {
namespace fs = std::filesystem;
namespace {

pid_t spawn(std::vector<std::string> argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A test that dies leaves no stopped server behind: the device then fails instead of hanging.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::freopen("/dev/null", "w", stdout);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// Waits (generously) until `ready` holds or the child has ended.
template <class F>
bool wait_for(pid_t child, F ready) {
  for (int i = 0; i < 3000; ++i) {
    if (ready()) return true;
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void end_child(pid_t& child) {
  if (child <= 0) return;
  ::kill(child, SIGCONT);
  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  child = -1;
}

}  // namespace

NbdStick::NbdStick(Format format, const fs::path& work, unsigned mib)
    : format_(format), work_(work), image_(work / "stick.img"), socket_(work / "nbd.sock"),
      fuse_dir_(work / "nbd"), at_(work / "stick") {
  for (const char* tool : {"nbdkit", "nbdfuse", "losetup", "fusermount", format == Format::ext4 ? "mkfs.ext4" : "mkfs.exfat",
                           format == Format::ext4 ? "mount" : "mount.exfat-fuse"})
    if (!has_tool(tool)) {
      reason_ = std::string(tool) + " is not installed (scripts/install-deps.sh installs it)";
      return;
    }
  fs::create_directories(fuse_dir_);
  fs::create_directories(at_);
  if (!run("truncate -s " + std::to_string(mib) + "M " + shell_quoted(image_))) return;
  if (!run((format == Format::ext4 ? "mkfs.ext4 -q -F " : "mkfs.exfat ") + shell_quoted(image_))) return;
  nbdkit_ = spawn({"nbdkit", "-f", "-U", socket_.string(), "file", image_.string()});
  if (!wait_for(nbdkit_, [&] { return fs::exists(socket_); })) {
    reason_ = "nbdkit did not start (it may not be permitted here)";
    return;
  }
  nbdfuse_ = spawn({"nbdfuse", fuse_dir_.string(), "--unix", socket_.string()});
  const fs::path device = fuse_dir_ / "nbd";
  if (!wait_for(nbdfuse_, [&] {
        struct stat st {};
        return ::stat(device.c_str(), &st) == 0 && st.st_size == static_cast<off_t>(mib) << 20;
      })) {
    reason_ = "nbdfuse did not expose the device (FUSE may not be permitted here)";
    return;
  }
  // Past the page cache and with no read-ahead, so that what the stick holds is read from it
  // when it is needed and not before.
  loop_ = attach_loop_device(device, true);
  if (loop_.empty()) {
    reason_ = "no loop device could be set up (loop devices may not be permitted here)";
    return;
  }
  if (!run("blockdev --setra 0 " + loop_)) return;
  mount();
}

NbdStick::~NbdStick() {
  resume();
  // Something may still hold the mount (a process that a failed test left): then it goes lazily.
  if (!unmount()) run("umount -l " + shell_quoted(at_));
  if (!loop_.empty()) run("losetup -d " + loop_);
  if (nbdfuse_ > 0 && !run("fusermount -u " + shell_quoted(fuse_dir_))) run("umount -l " + shell_quoted(fuse_dir_));
  end_child(nbdfuse_);
  end_child(nbdkit_);
  std::error_code ec;
  fs::remove(image_, ec);
}

bool NbdStick::run(const std::string& command) { return run_tool(command, reason_); }

bool NbdStick::mount() {
  mounted_ = run((format_ == Format::ext4 ? "mount " : "mount.exfat-fuse ") + loop_ + " " + shell_quoted(at_));
  return mounted_;
}

bool NbdStick::unmount() {
  if (!mounted_) return true;
  if (!run("umount " + shell_quoted(at_))) return false;
  mounted_ = false;
  // The exFAT driver writes back and ends after the unmount returns; the device is free only then.
  for (int i = 0; i < 1000 && format_ == Format::exfat; ++i) {
    if (std::system(("fuser -s " + loop_ + " 2>/dev/null").c_str()) != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool NbdStick::remount() {
  if (!unmount()) return false;
  // The loop device's cache is written out and dropped, so that the next reads reach nbdkit.
  return run("blockdev --flushbufs " + loop_) && mount();
}

void NbdStick::stall() {
  if (nbdkit_ > 0 && !stalled_ && ::kill(nbdkit_, SIGSTOP) == 0) stalled_ = true;
}

void NbdStick::resume() {
  if (stalled_ && ::kill(nbdkit_, SIGCONT) == 0) stalled_ = false;
}

}  // namespace quorvel::test

// The failure of a system call on a file or folder: the system error with its code, so that
// callers can tell a drive that stopped answering from any other failure.
#pragma once

#include <string>
#include <system_error>

namespace quorvel {

struct FsError {
  std::error_code code;

  // "io: " followed by the system's message and " (os error N)"; a source that changed under its
  // copy is no failure of the system and says only that.
  std::string display() const;
  friend bool operator==(const FsError&, const FsError&) = default;
};

[[nodiscard]] FsError fs_error_from_errno(int err);

// A source whose length or modification time at the end of its copy differ from those at the
// start: the copy is of neither version. Its text is "changed while being copied".
[[nodiscard]] FsError source_changed_error();

// Codes by which a drive that went away (unplugged, network share dropped, medium removed)
// shows itself on this platform.
bool is_device_offline(const std::error_code& code);

// The device-offline codes and ECONNABORTED, by which a FUSE driver that ended answers: what may
// mean that the drive itself stopped answering, as against one entry that cannot be read.
bool may_mean_drive_gone(const std::error_code& code);

}  // namespace quorvel

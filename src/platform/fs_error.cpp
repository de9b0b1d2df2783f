// File-operation errors and the device-offline test.
#include "platform/fs_error.h"

#include <cerrno>

#include "platform/os_error.h"

namespace quorvel {
namespace {

// Kept apart from the system categories so display() and is_device_offline() can tell a changed
// source from a system failure.
class CopyCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "copy"; }
  // Every value gives the same text; source_changed_error uses value 1.
  std::string message(int) const override { return "changed while being copied"; }
};

const CopyCategory& copy_category() {
  // One static instance per process; error categories compare by address, so this is the object
  // every comparison matches.
  static const CopyCategory category;
  return category;
}

}  // namespace

std::string FsError::display() const {
  // A changed source has no system message, so its text stands without the "io: " prefix.
  if (code.category() == copy_category()) return code.message();
  return "io: " + os_error_text(code);
}

FsError source_changed_error() { return FsError{std::error_code(1, copy_category())}; }

FsError fs_error_from_errno(int err) { return FsError{std::error_code(err, std::generic_category())}; }

bool is_device_offline(const std::error_code& code) {
  // Only system and generic codes are tested, so a code of another category whose value equals one
  // of these never counts.
  if (code.category() != std::generic_category() && code.category() != std::system_category()) return false;
  switch (code.value()) {
#ifdef _WIN32
    case 21: case 31: case 121: case 1117: case 1167:
#else
    case EIO: case ENXIO: case ENODEV: case ENOMEDIUM: case ETIMEDOUT: case EHOSTDOWN: case ENOTCONN: case ESTALE:
#endif
      return true;
    default:
      return false;
  }
}

bool may_mean_drive_gone(const std::error_code& code) {
  if (is_device_offline(code)) return true;
#ifndef _WIN32
  // ECONNABORTED counts only off Windows and only in the system categories.
  if (code.category() == std::generic_category() || code.category() == std::system_category())
    return code.value() == ECONNABORTED;
#endif
  return false;
}

}  // namespace quorvel

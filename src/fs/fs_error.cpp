// File-operation errors and the device-offline test.
#include "fs/fs_error.h"

#include <cerrno>

#include "platform/os_error.h"

namespace quorvel {

std::string FsError::display() const { return "io: " + os_error_text(code); }

FsError fs_error_from_errno(int err) { return FsError{std::error_code(err, std::generic_category())}; }

// Only generic or system category codes are judged; any other category is never offline, whatever
// its value.
bool is_device_offline(const std::error_code& code) {
  if (code.category() != std::generic_category() && code.category() != std::system_category()) return false;
  switch (code.value()) {
#ifdef _WIN32
    case 21: case 31: case 121: case 1117: case 1167:
#else
    // Each of these errnos is taken as a drive or mount that went away.
    case EIO: case ENXIO: case ENODEV: case ENOMEDIUM: case ETIMEDOUT: case EHOSTDOWN: case ENOTCONN: case ESTALE:
#endif
      return true;
    default:
      return false;
  }
}

}  // namespace quorvel

// Error texts in the form "<system message> (os error N)".
#include "platform/os_error.h"

#include <cstring>

#include <fmt/format.h>

#include "platform/text.h"

namespace quorvel {

std::string os_error_text(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

AppError io_error(const std::filesystem::path& path, const std::error_code& ec) {
  return AppError::io(display_text(path), os_error_text(ec));
}

AppError io_error(const std::filesystem::path& path, int code) {
  return AppError::io(display_text(path), os_error_text(code));
}

}  // namespace quorvel

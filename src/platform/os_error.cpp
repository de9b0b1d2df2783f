// Error texts in the form "<system message> (os error N)".
#include "platform/os_error.h"

#include <cstring>

#include <fmt/format.h>

namespace quorvel {

std::string os_error_text(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

}  // namespace quorvel

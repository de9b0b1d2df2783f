// The system's error text for a failed file-system call.
#pragma once

#include <string>
#include <system_error>

namespace quorvel {

// strerror's text followed by " (os error N)".
std::string os_error_text(int code);
std::string os_error_text(const std::error_code& ec);

}  // namespace quorvel

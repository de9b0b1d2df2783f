// The system's error text for a failed file-system call, and the io error built from it.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "model/app_error.h"

namespace quorvel {

// strerror's text followed by " (os error N)".
std::string os_error_text(int code);
std::string os_error_text(const std::error_code& ec);

AppError io_error(const std::filesystem::path& path, const std::error_code& ec);
AppError io_error(const std::filesystem::path& path, int code);

}  // namespace quorvel

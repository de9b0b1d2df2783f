// The errors of the floors below, as the commands' AppError: the one place they are mapped.
#pragma once

#include <filesystem>
#include <system_error>

#include "model/app_error.h"
#include "scan/media_tree.h"
#include "scan/scan_source.h"

namespace quorvel {

// io: the path as the person reads it and the system's text with its code.
AppError io_error(const std::filesystem::path& path, const std::error_code& ec);
AppError io_error(const std::filesystem::path& path, int code);

// Main Menu.xml unread: parse, the file and what kept it from being read. The drive stopped
// answering: io, the folder where the scan met it and that its sizes would be incomplete.
AppError scan_error(const ScanError& e);

// io: the folder that could not be listed.
AppError media_listing_error(const MediaListingError& e);

}  // namespace quorvel

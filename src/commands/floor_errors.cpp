/*
 * Turns low-level failures into the AppError the page sees. A path with a system error, given as
 * an error_code or a bare code, becomes an Io error. A scan failure becomes a Parse error for an
 * unreadable main-menu list or an Io error for a drive that stopped. Paths are shown as their
 * display text.
 */
#include "commands/floor_errors.h"

#include "model/overloaded.h"
#include "platform/os_error.h"
#include "platform/text.h"
#include "velarro/main_menu_reader.h"

namespace quorvel {

AppError io_error(const std::filesystem::path& path, const std::error_code& ec) {
  return AppError::io(display_text(path), os_error_text(ec));
}

AppError io_error(const std::filesystem::path& path, int code) {
  return AppError::io(display_text(path), os_error_text(code));
}

AppError scan_error(const ScanError& e) {
  return std::visit(overloaded{[](const ScanError::MainMenuUnread& m) {
                                 return AppError::parse(display_text(m.file), velarro::main_menu_error_message(m.error));
                               },
                               [](const ScanError::DriveStopped& d) {
                                 // The scan's sizes for this folder are short, so the message says
                                 // so before giving the system's reason.
                                 return AppError::io(display_text(d.folder),
                                                     "the drive stopped answering while this folder was read, so its "
                                                     "sizes are incomplete: " + os_error_text(d.code));
                               }},
                    e.value);
}

AppError media_listing_error(const MediaListingError& e) { return io_error(e.folder, e.error.code); }

}  // namespace quorvel

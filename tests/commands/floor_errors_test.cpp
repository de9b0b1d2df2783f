// The floors' errors as the page reads them: the path as displayed, the system's text with its
// code, Main Menu.xml's read and parse failures as parse errors, and a drive that stopped
// answering during a scan as an io error on the folder where the scan met it.
#include <gtest/gtest.h>

#include <cerrno>

#include "commands/floor_errors.h"

namespace quorvel {
namespace {

TEST(FloorErrors, EachFloorErrorBecomesItsAppError) {
  const std::string bad_name = "/x/bad\xFF";  // a name that is not UTF-8 is shown with U+FFFD
  struct Case {
    const char* what;
    AppError got;
    AppError want;
  } cases[] = {
      {"io from a code", io_error("/x/y", std::make_error_code(std::errc::permission_denied)),
       AppError::io("/x/y", "Permission denied (os error 13)")},
      {"io from errno", io_error(bad_name, ENOENT), AppError::io("/x/bad\xEF\xBF\xBD", "No such file or directory (os error 2)")},
      {"a media folder not listed",
       media_listing_error({.folder = "/m/W/Video", .error = fs_error_from_errno(EACCES)}),
       AppError::io("/m/W/Video", "Permission denied (os error 13)")},
      {"Main Menu.xml missing",
       scan_error({ScanError::MainMenuUnread{.file = "/vl/Databases/Main Menu/Main Menu.xml",
                                             .error = {fs_error_from_errno(ENOENT)}}}),
       AppError::parse("/vl/Databases/Main Menu/Main Menu.xml", "io: No such file or directory (os error 2)")},
      {"Main Menu.xml malformed",
       scan_error({ScanError::MainMenuUnread{.file = "/vl/M.xml",
                                             .error = {velarro::ParseError{.position = 7, .message = "unclosed tag"}}}}),
       AppError::parse("/vl/M.xml", "xml: at pos 7: unclosed tag")},
      {"a drive that stopped answering during the scan",
       scan_error({ScanError::DriveStopped{.folder = "/stick/Velarro/ROMs/MAME", .code = {EIO, std::generic_category()}}}),
       AppError::io("/stick/Velarro/ROMs/MAME",
                    "the drive stopped answering while this folder was read, so its sizes are incomplete: "
                    "Input/output error (os error 5)")},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

}  // namespace
}  // namespace quorvel

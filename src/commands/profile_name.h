// The check of a profile name before it becomes a file name, and the quoted form in which a
// refused name is shown.
#pragma once

#include <string>
#include <string_view>

#include "model/app_error.h"

namespace quorvel {

// Valid: not empty and free of < > : " / \ | ? * (so always one file name in the folder).
// Otherwise `other` "invalid profile name: " followed by quoted_name(name).
Result<void> validate_profile_name(std::string_view name);

// Between double quotation marks; backslash before " and \, \t \r \n \0 for those, and
// \u{hex} for other controls, characters that do not print and combining marks. Bytes that
// are not UTF-8 show as U+FFFD.
std::string quoted_name(std::string_view name);

}  // namespace quorvel

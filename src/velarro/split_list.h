// The "|"-separated lists of the settings files (ROM folders, extensions).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::velarro {

// Parts between "|", each trimmed of Unicode white space, empty parts dropped.
std::vector<std::string> split_bar_list(std::string_view value);

}  // namespace quorvel::velarro

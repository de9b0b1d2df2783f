// The ROM extension list of a wheel's "romextension" text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::velarro {

// Split at "|", parts trimmed, empty parts dropped, ASCII letters lower-cased; a leading dot
// and repeats are kept.
std::vector<std::string> parse_rom_extensions(std::string_view romextension);

}  // namespace quorvel::velarro

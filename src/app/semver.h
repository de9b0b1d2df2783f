// Reading a semantic version text ("MAJOR.MINOR.PATCH[-PRE][+BUILD]").
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/app_context.h"

namespace quorvel {

// The error names what is wrong with the text.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

}  // namespace quorvel

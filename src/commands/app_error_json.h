// The JSON form of AppError: one object tagged by "kind", members in byte order of their names.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "model/app_error.h"

namespace quorvel {

std::expected<nlohmann::json, std::string> serialize_app_error(const AppError& e);
// Never fails: a failure to build the object degrades to a JSON string of the failure.
nlohmann::json error_reply_from_app_error(AppError e);

}  // namespace quorvel

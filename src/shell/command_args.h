// Reading a call's keyed arguments, with the shell's own JSON-string errors that name the key
// and the command.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/invoke.h"

namespace quorvel {

// The shell's error value: a JSON string.
using ArgError = nlohmann::json;

template <class T>
using ArgResult = std::expected<T, ArgError>;

// A reader turns the JSON value found under the key into T, or gives the reader's error text.
template <class T>
using ArgReader = std::function<std::expected<T, std::string>(const nlohmann::json&)>;

ArgError missing_key_error(const std::string& cmd, const std::string& key);
ArgError invalid_arg_error(const std::string& cmd, const std::string& key, const std::string& reason);
ArgError command_not_found_error(const std::string& cmd);

// "invalid type: integer `3`, expected a string" and the like.
std::string json_type_mismatch(const nlohmann::json& found, const std::string& expected);

ArgResult<std::string> arg_string(const Invoke& call, const std::string& key);
// Absent key and null both mean none.
ArgResult<std::optional<std::string>> arg_optional_string(const Invoke& call, const std::string& key);

template <class T>
ArgResult<T> arg_with(const Invoke& call, const std::string& key, const ArgReader<T>& reader) {
  auto it = call.args.find(key);
  if (!call.args.is_object() || it == call.args.end()) return std::unexpected(missing_key_error(call.cmd, key));
  auto v = reader(*it);
  if (!v) return std::unexpected(invalid_arg_error(call.cmd, key, v.error()));
  return std::move(*v);
}

}  // namespace quorvel

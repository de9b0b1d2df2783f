// The shell's argument errors.
#include "shell/command_args.h"

#include <fmt/format.h>

namespace quorvel {

// Names the key and the command twice each: command "scan" and key "root" give "invalid args
// `root` for command `scan`: command scan missing required key root".
ArgError missing_key_error(const std::string& cmd, const std::string& key) {
  return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key, cmd, cmd, key);
}

ArgError invalid_arg_error(const std::string& cmd, const std::string& key, const std::string& reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, cmd, reason);
}

ArgError command_not_found_error(const std::string& cmd) { return fmt::format("command {} not found", cmd); }

// Reports what was found against what was wanted: the value 3 against "a string" gives "invalid
// type: integer `3`, expected a string".
std::string json_type_mismatch(const nlohmann::json& found, const std::string& expected) {
  std::string what;
  switch (found.type()) {
    case nlohmann::json::value_t::null: what = "null"; break;
    case nlohmann::json::value_t::boolean: what = fmt::format("boolean `{}`", found.get<bool>()); break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: what = fmt::format("integer `{}`", found.dump()); break;
    case nlohmann::json::value_t::number_float: what = fmt::format("floating point `{}`", found.dump()); break;
    case nlohmann::json::value_t::string:
      // Strings are shown quoted and escaped, and invalid UTF-8 is replaced so that the dump does
      // not throw.
      what = fmt::format("string {}", found.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      break;
    case nlohmann::json::value_t::array: what = "sequence"; break;
    case nlohmann::json::value_t::object: what = "map"; break;
    default: what = "value"; break;
  }
  return fmt::format("invalid type: {}, expected {}", what, expected);
}

// A key that is present but null goes to the reader and fails as "invalid type: null, expected a
// string"; only an absent key or non-object arguments give the missing-key error.
ArgResult<std::string> arg_string(const Invoke& call, const std::string& key) {
  return arg_with<std::string>(call, key, [](const nlohmann::json& v) -> std::expected<std::string, std::string> {
    if (!v.is_string()) return std::unexpected(json_type_mismatch(v, "a string"));
    return v.get<std::string>();
  });
}

ArgResult<std::optional<std::string>> arg_optional_string(const Invoke& call, const std::string& key) {
  auto it = call.args.find(key);
  // Arguments that are not an object, an absent key and a null value all give an empty optional
  // rather than an error.
  if (!call.args.is_object() || it == call.args.end() || it->is_null()) return std::optional<std::string>{};
  // A present non-string value is an error that names the key and the command.
  if (!it->is_string()) return std::unexpected(invalid_arg_error(call.cmd, key, json_type_mismatch(*it, "a string")));
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace quorvel

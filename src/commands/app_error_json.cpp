// AppError to its page object.
#include "commands/app_error_json.h"
#include "model/overloaded.h"
#include "platform/text.h"

namespace quorvel {
std::expected<nlohmann::json, std::string> serialize_app_error(const AppError& e) {
  try {
    // nlohmann::json keeps object members sorted by name, which is the wire order.
    nlohmann::json o = nlohmann::json::object();
    o["kind"] = e.kind();
    // Texts go out as their display text: a byte that is not UTF-8 (a file name, a reader's
    // quote of a damaged file) would make the reply unwritable.
    auto set = [&](const char* member, const std::string& text) { o[member] = lossy_utf8(text); };
    std::visit(overloaded{
                   [&](const AppError::Io& v) { set("path", v.path); set("message", v.message); },
                   [&](const AppError::Parse& v) { set("file", v.file); set("message", v.message); },
                   [&](const AppError::InvalidSource& v) { set("reason", v.reason); },
                   [&](const AppError::InvalidDestination& v) { set("reason", v.reason); },
                   [&](const AppError::JobAlreadyRunning&) {},
                   [&](const AppError::Other& v) { set("message", v.message); },
               },
               e.value);
    return o;
  } catch (const std::exception& ex) {
    return std::unexpected(std::string(ex.what()));
  }
}

nlohmann::json error_reply_from_app_error(AppError e) {
  auto o = serialize_app_error(e);
  if (o) return std::move(*o);
  return nlohmann::json(o.error());
}

}  // namespace quorvel

// AppError to its page object.
#include "commands/app_error_json.h"
#include "model/overloaded.h"

namespace quorvel {
std::expected<nlohmann::json, std::string> serialize_app_error(const AppError& e) {
  try {
    // nlohmann::json keeps object members sorted by name, which is the wire order.
    nlohmann::json o = nlohmann::json::object();
    o["kind"] = e.kind();
    std::visit(overloaded{
                   [&](const AppError::Io& v) { o["path"] = v.path; o["message"] = v.message; },
                   [&](const AppError::Parse& v) { o["file"] = v.file; o["message"] = v.message; },
                   [&](const AppError::InvalidSource& v) { o["reason"] = v.reason; },
                   [&](const AppError::InvalidDestination& v) { o["reason"] = v.reason; },
                   [&](const AppError::JobAlreadyRunning&) {},
                   [&](const AppError::Other& v) { o["message"] = v.message; },
               },
               e.value);
    // Texts must be writable; a field holding invalid UTF-8 fails here rather than later.
    (void)o.dump();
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

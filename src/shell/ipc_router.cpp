// Page call routing.
#include "shell/ipc_router.h"

#include <fmt/format.h>

#include "shell/command_args.h"

namespace quorvel {
namespace {

constexpr std::string_view plugin_prefix = "plugin:";

// The page's callback and listener ids are 32-bit: a larger or negative integer is refused as
// a value out of range, anything else as the wrong type.
ArgResult<std::uint64_t> arg_id(const Invoke& call, const std::string& key) {
  return arg_with<std::uint64_t>(call, key, [](const nlohmann::json& v) -> std::expected<std::uint64_t, std::string> {
    if (!v.is_number_integer()) return std::unexpected(json_type_mismatch(v, "u32"));  // signed or not
    // The library stores an integer as signed or unsigned, so each kind is bounded on its own: -1
    // is signed and fails `>= 0`, and 4294967296 is unsigned and fails the 0xFFFFFFFF bound.
    const bool in_range = v.is_number_unsigned() ? v.get<std::uint64_t>() <= 0xFFFFFFFFu
                                                 : v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 0xFFFFFFFF;
    if (!in_range) return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", v.dump()));
    return v.get<std::uint64_t>();
  });
}

}  // namespace

IpcRouter::IpcRouter(Dispatcher dispatcher)
    : dispatcher_(std::move(dispatcher)), listeners_(std::make_shared<EventListeners>()) {
  // The handlers keep only a weak pointer: once the listeners are gone, listen rejects, while
  // unlisten still resolves.
  std::weak_ptr<EventListeners> weak = listeners_;
  builtins_["plugin:event|listen"] = [weak](Invoke call) {
    auto event = arg_string(call, "event");
    if (!event) return call.reply->reject(event.error());
    auto handler = arg_id(call, "handler");
    if (!handler) return call.reply->reject(handler.error());
    auto l = weak.lock();
    if (!l) return call.reply->reject("event listeners are gone");
    // The reply is the new listener id as JSON number text, e.g. "7".
    call.reply->resolve(std::to_string(l->listen(*event, *handler)));
  };
  builtins_["plugin:event|unlisten"] = [weak](Invoke call) {
    auto event = arg_string(call, "event");
    if (!event) return call.reply->reject(event.error());
    auto id = arg_id(call, "eventId");
    if (!id) return call.reply->reject(id.error());
    if (auto l = weak.lock()) l->unlisten(*event, *id);
    // Resolves null also when the event or id was never listened to.
    call.reply->resolve("null");
  };
}

void IpcRouter::add_builtin(std::string name, BuiltinHandler handler) { builtins_[std::move(name)] = std::move(handler); }

void IpcRouter::route(Invoke call, const CallOrigin& origin) const {
  if (call.cmd.starts_with(plugin_prefix)) {
    // The permission check runs before the lookup, so a refused name gets the same answer whether
    // or not a built-in bears it.
    if (auto refused = check_permission(call.cmd, origin)) return call.reply->reject(*refused);
    auto it = builtins_.find(call.cmd);
    if (it == builtins_.end()) return call.reply->reject(fmt::format("{} is not offered by this host", call.cmd));
    return it->second(std::move(call));
  }
  // The reply and name are copied before the call is moved into the dispatcher, because a false
  // return means nothing replied and the moved-from call can no longer be used to reject.
  auto reply = call.reply;
  auto name = call.cmd;
  if (!dispatcher_(std::move(call))) reply->reject(command_not_found_error(name));
}

}  // namespace quorvel

// The script the window host adds to its page at document start: the page-side shell object
// window.__QUORVEL__ and the alert that shows a native message box.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

// Name of the script message handler through which the page's calls reach the host.
inline constexpr const char* bridge_handler_name = "quorvel";

std::string_view bridge_script();

// The reply text the page's invoke decodes: "1" + JSON on success, "0" + JSON on failure.
std::string bridge_reply_text(bool ok, std::string_view json_text);

// One call of a page callback as a piece of bridge_callbacks_script's list,
// `[handler,event,id,payload],`, which reaches the callback as {event, id, payload}; the record's
// field names are written once in the script rather than in every call. `event_json` and
// `payload_json` must be ASCII JSON text.
std::string bridge_callback_item(std::uint64_t handler, std::string_view event_json, std::uint64_t event_id,
                                 std::string_view payload_json);

// A script that makes the calls of `items` (pieces of bridge_callback_item, in order) in one
// task. The calls go in as one JSON text, which the page reads far faster than as many
// statements.
std::string bridge_callbacks_script(std::string_view items);

}  // namespace quorvel

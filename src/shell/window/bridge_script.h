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

// One call of a page callback as a piece of the list that bridge_callbacks_function takes,
// `[handler,event,id,payload],`, which reaches the callback as {event, id, payload}; the record's
// field names are written once in the function rather than in every call. `event_json` and
// `payload_json` must be ASCII JSON text.
std::string bridge_callback_item(std::uint64_t handler, std::string_view event_json, std::uint64_t event_id,
                                 std::string_view payload_json);

// The body of the function that makes the calls of its argument `calls`, the JSON text of a list
// of bridge_callback_item pieces (bridge_callbacks_list), in order, in one task. The body is the
// same for every batch, so the page compiles it once and keeps no program per batch; the calls
// come as one JSON text, which the page reads far faster than as many statements.
std::string_view bridge_callbacks_function();
inline constexpr const char* bridge_callbacks_argument = "calls";

// The pieces joined as the JSON list that bridge_callbacks_function reads.
std::string bridge_callbacks_list(std::string_view items);

}  // namespace quorvel

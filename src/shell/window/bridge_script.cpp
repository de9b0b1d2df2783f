// The page side of the window bridge.
#include "shell/window/bridge_script.h"

#include <fmt/format.h>

namespace quorvel {

// The page's invoke sends {cmd, args} as one JSON text and reads the reply's first character: "1"
// resolves with the JSON after it, anything else throws it. Callback ids count up from 1. A once
// callback deletes itself before running. runCallback ignores unknown ids and logs a callback's
// error instead of passing it on.
std::string_view bridge_script() {
  // Calls go out as one JSON text {cmd, args}; the host answers with bridge_reply_text.
  static constexpr std::string_view script = R"JS((() => {
  "use strict";
  const handler = window.webkit.messageHandlers.quorvel;
  const callbacks = new Map();
  let nextCallback = 1;

  async function invoke(cmd, args = {}) {
    let message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args ?? {} });
    } catch (e) {
      throw `the arguments of ${cmd} are not JSON: ${e}`;
    }
    let reply;
    try {
      reply = await handler.postMessage(message);
    } catch (e) {
      throw String(e && e.message ? e.message : e);
    }
    const value = JSON.parse(reply.slice(1));
    if (reply[0] === "1") return value;
    throw value;
  }

  function transformCallback(fn, once = false) {
    const id = nextCallback++;
    callbacks.set(id, once ? (data) => { callbacks.delete(id); fn(data); } : fn);
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const fn = callbacks.get(id);
    if (!fn) return;
    try {
      fn(data);
    } catch (e) {
      console.error("callback failed:", e);
    }
  }

  Object.defineProperty(window, "__QUORVEL__", {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, runCallback }),
    writable: false,
    configurable: false,
  });

  // A native message box; the page goes on without waiting for it.
  window.alert = (message) => {
    invoke("plugin:dialog|message", { message: message === undefined ? "" : String(message) }).catch(() => {});
  };
})();
)JS";
  return script;
}

// For ok and [1] the text is 1[1]; the page drops the first character before parsing.
std::string bridge_reply_text(bool ok, std::string_view json_text) {
  std::string out(ok ? "1" : "0");
  out += json_text;
  return out;
}

// Handler 3, event "x", id 9 and payload {} give [3,"x",9,{}], with the trailing comma that
// bridge_callbacks_list removes.
std::string bridge_callback_item(std::uint64_t handler, std::string_view event_json, std::uint64_t event_id,
                                 std::string_view payload_json) {
  return fmt::format("[{},{},{},{}],", handler, event_json, event_id, payload_json);
}

// The body reads the list from the argument named by bridge_callbacks_argument and calls
// runCallback for each entry, so an entry whose handler was unregistered is skipped.
std::string_view bridge_callbacks_function() {
  return "const list = JSON.parse(calls); const shell = window.__QUORVEL__;"
         " for (let i = 0; i < list.length; i++) {"
         " const c = list[i]; shell.runCallback(c[0], { event: c[1], id: c[2], payload: c[3] }); }";
}

std::string bridge_callbacks_list(std::string_view items) {
  // Only one trailing comma is removed; empty items give [].
  if (!items.empty() && items.back() == ',') items.remove_suffix(1);
  std::string out;
  out.reserve(items.size() + 2);
  out += '[';
  out += items;
  out += ']';
  return out;
}

}  // namespace quorvel

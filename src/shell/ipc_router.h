// Routes one page call: "plugin:" names through the permission check to the shell's built-in
// services, every other name to the core's dispatcher. Both hosts use it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/event_listeners.h"
#include "shell/invoke.h"
#include "shell/permissions.h"

namespace quorvel {

// The core's dispatcher: true when it took the call (and will reply), false when no command
// bears the name (nothing replied).
using Dispatcher = std::function<bool(Invoke)>;
using BuiltinHandler = std::function<void(Invoke)>;

class IpcRouter {
 public:
  explicit IpcRouter(Dispatcher dispatcher);

  // The page's event subscriptions, served by "plugin:event|listen" / "unlisten".
  EventListeners& listeners() { return *listeners_; }
  // A host's own service (the dialogs); replaces an earlier one of the same name.
  void add_builtin(std::string name, BuiltinHandler handler);

  void route(Invoke call, const CallOrigin& origin) const;

 private:
  Dispatcher dispatcher_;
  std::shared_ptr<EventListeners> listeners_;
  std::map<std::string, BuiltinHandler> builtins_;
};

}  // namespace quorvel

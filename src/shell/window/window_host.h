// The window host: window "main" of the application context on GTK 3, showing the embedded
// page in a WebKitGTK web view, with the page bridge (calls, events, dialogs) over IpcRouter.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app_context.h"
#include "shell/app_handle.h"
#include "shell/ipc_router.h"
#include "shell/window/event_batch.h"

namespace quorvel {

class WindowHost {
 public:
  // `context` must outlive the host. GTK must be initialised before open(). `events`: how much
  // may wait for the page, and how long a page that takes nothing is waited for.
  WindowHost(std::shared_ptr<ShellCore> core, const AppContext& context, Dispatcher dispatcher,
             EventBatchBounds events = {});
  ~WindowHost();
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // Creates the window "main", shows it and starts loading the page; the error describes why
  // the window could not be made.
  std::expected<void, std::string> open();
  // Runs the main loop until the window is closed (or quit() is called).
  void run();
  // Safe from any thread: closes the window, which ends run().
  void quit();

  GtkWindow* window() const;
  WebKitWebView* web_view() const;
  const IpcRouter& router() const;

  struct Impl;  // the host's state, shared with its GTK callbacks

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quorvel

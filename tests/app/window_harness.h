// The window host in the test process: window "main" with the tests' page and the real
// dispatcher (plus test commands), driven by running page script and iterating the main loop.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/context_builder.h"
#include "shell/window/window_host.h"

namespace quorvel::test {

// The outcome of an async page function: its JSON value, or the thrown value's JSON.
struct PageResult {
  bool ok = false;
  nlohmann::json value;
};

class WindowHarness {
 public:
  // `extra` sees each call first and takes it by returning true; `page` is the tests' own page
  // unless another (the product's) is given; `events` bound the page's event batch.
  explicit WindowHarness(std::function<bool(Invoke&)> extra = {}, const AssetTable* page = nullptr,
                         EventBatchBounds events = {});
  ~WindowHarness();

  // Opens the window and waits for the page to finish loading; false (with a test failure)
  // when it does not.
  bool open();

  // Runs `body` as the body of an async function in the page and waits for its outcome.
  // A thrown value comes back as {ok: false, value: <the thrown value>}.
  PageResult page(const std::string& body);

  // On the product's page: types `source` into the source field and presses Enter, as a person
  // does, and waits until the scan's rows are drawn and its overlay is gone. Its value is the
  // number of rows drawn.
  PageResult scan_source(const std::string& source);

  // Iterates the main loop until `done` holds; false when the guard time ran out.
  bool run_until(const std::function<bool()>& done, int guard_seconds = 30);

  WindowHost& host() { return *host_; }
  std::shared_ptr<ShellCore> core() { return core_; }

 private:
  std::shared_ptr<ShellCore> core_;
  AppContext context_;
  std::unique_ptr<WindowHost> host_;
  bool loaded_ = false;
};

// The first toplevel window of that GTK type, or null.
GtkWidget* find_toplevel(GType type);

}  // namespace quorvel::test

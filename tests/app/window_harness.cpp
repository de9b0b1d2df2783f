// Window test harness.
#include "window_harness.h"

#include <gtest/gtest.h>

#include <chrono>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "support/test_page.h"

namespace quorvel::test {
namespace {

// Handler for the web view's "load-changed" signal. `data` points at the harness's `loaded_` flag,
// which is set only on WEBKIT_LOAD_FINISHED; started, redirected and committed events leave it
// false, so `open`'s wait ends only when the load has finished.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
}

}  // namespace

WindowHarness::WindowHarness(std::function<bool(Invoke&)> extra, const AssetTable* page, EventBatchBounds events)
    : core_(std::make_shared<ShellCore>()), context_(build_app_context(page ? *page : test_page_assets()).value()) {
  // The AppState is put into the core's state before the host is built, so that a command
  // dispatched through the host can find it from the first call.
  core_->state.manage(std::make_shared<AppState>());
  // Each call goes to `extra` first and reaches `dispatch_command` only when `extra` is empty or
  // returns false. This is how the test commands sit in front of the real dispatcher.
  host_ = std::make_unique<WindowHost>(core_, context_, [extra](Invoke call) {
    if (extra && extra(call)) return true;
    return dispatch_command(std::move(call));
  }, events);
}

WindowHarness::~WindowHarness() {
  // The host is dropped first so that its window is already being torn down when the loop drains.
  // The loop then dispatches ready sources without blocking and stops as soon as none is ready.
  host_.reset();
  // Lets GTK finish the window's teardown before the next test's window.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

bool WindowHarness::open() {
  // Settings that dialogs write stay in memory (no session bus here).
  static bool gtk = (g_setenv("GSETTINGS_BACKEND", "memory", TRUE), gtk_init_check(nullptr, nullptr));
  // `gtk` is a function-local static, so the backend is set and GTK is initialised once per
  // process. The comma expression runs g_setenv before gtk_init_check, and a failed init makes
  // every later `open` in the process fail as well.
  if (!gtk) {
    ADD_FAILURE() << "GTK cannot open the display; the window tests run under xvfb-run";
    return false;
  }
  auto opened = host_->open();
  if (!opened) {
    ADD_FAILURE() << opened.error();
    return false;
  }
  // The signal is connected only after `open` has made the web view. `loaded_` is a member, so the
  // pointer handed to the handler lives as long as the harness.
  g_signal_connect(host_->web_view(), "load-changed", G_CALLBACK(on_load_changed), &loaded_);
  if (!run_until([this] { return loaded_; })) {
    ADD_FAILURE() << "the page did not finish loading";
    return false;
  }
  return true;
}

// `done` is checked before each iteration, so a condition that already holds returns true without
// touching the loop. Because the iteration blocks until some source fires, the deadline is only
// checked after a wakeup.
bool WindowHarness::run_until(const std::function<bool()>& done, int guard_seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(guard_seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

PageResult WindowHarness::page(const std::string& body) {
  struct Pending {
    bool done = false;
    PageResult result;
  } pending;
  // Thrown values are caught in the page so that their JSON survives.
  std::string wrapped = "try { return JSON.stringify({ok: true, value: await (async () => {" + body +
                        "})() ?? null}); } catch (e) { return JSON.stringify({ok: false, value: e ?? null}); }";
  // The body is wrapped in an awaited async arrow, and an undefined result becomes null. For
  // example, "return 2;" comes back as the text {"ok":true,"value":2}. `pending` lives on this
  // stack frame and the callback writes into it, so the method must not return before `done` is
  // set.
  webkit_web_view_call_async_javascript_function(
      host_->web_view(), wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* res, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &error);
        // A null value means the call itself failed rather than the body throwing; the result is
        // then ok false with a text value.
        if (!value) {
          p->result = {false, std::string("script failed: ") + (error ? error->message : "?")};
          if (error) g_error_free(error);
        } else {
          gchar* text = jsc_value_to_string(value);
          // With exceptions off, unparsable text gives a discarded value. That value is not an
          // object, so it ends in "unreadable result".
          auto parsed = nlohmann::json::parse(text, nullptr, false);
          g_free(text);
          g_object_unref(value);
          if (parsed.is_object()) p->result = {parsed["ok"].get<bool>(), parsed["value"]};
          else p->result = {false, "unreadable result"};
        }
        p->done = true;
      },
      &pending);
  if (!run_until([&] { return pending.done; })) {
    ADD_FAILURE() << "the page function did not finish: " << body;
    // The callback still refers to `pending`; wait it out rather than leave it dangling.
    run_until([&] { return pending.done; }, 600);
  }
  return pending.result;
}

PageResult WindowHarness::scan_source(const std::string& source) {
  // `source` goes through `json::dump`, so quotes and backslashes in a path form a valid JS string
  // literal. The script waits up to 500×10 ms for the field and up to 1000×10 ms for rows with no
  // overlay. The count can be 0 if that second wait runs out.
  return page(R"(
    // The page mounts once its script has run, which may come after the load's end is told.
    for (let i = 0; i < 500 && !document.querySelector('input[data-scan-source]'); i++)
      await new Promise((r) => setTimeout(r, 10));
    const f = document.querySelector('input[data-scan-source]');
    if (!f) throw 'the page shows no source field';
    f.focus();
    f.value = )" + nlohmann::json(source).dump() + R"(;
    f.dispatchEvent(new Event('input', {bubbles: true}));
    f.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));
    for (let i = 0; i < 1000 && (!document.querySelector('.list .row') || document.querySelector('.overlay')); i++)
      await new Promise((r) => setTimeout(r, 10));
    return document.querySelectorAll('.list .row').length;)");
}

// Only visible windows count, so a dialog that has answered and been hidden no longer matches, and
// tests can wait for null. Only the list itself is freed, not the windows in it.
GtkWidget* find_toplevel(GType type) {
  GList* all = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = all; l && !found; l = l->next)
    if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      found = GTK_WIDGET(l->data);
  g_list_free(all);
  return found;
}

}  // namespace quorvel::test

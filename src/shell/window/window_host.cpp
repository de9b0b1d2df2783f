// Window, web view and bridge wiring. Everything GTK runs on the main thread; replies from
// other threads come through the MainThreadQueue, events through the EventBatch.
#include "shell/window/window_host.h"

#include <fmt/format.h>

#include "shell/window/bridge_script.h"
#include "shell/window/context_menu.h"
#include "shell/window/dialogs.h"
#include "shell/window/event_batch.h"
#include "shell/window/main_thread_queue.h"
#include "shell/window/page_scheme.h"

namespace quorvel {

struct WindowHost::Impl : std::enable_shared_from_this<Impl> {
  std::shared_ptr<ShellCore> core;
  const AppContext& context;
  const WindowConfig* config = nullptr;
  IpcRouter router;
  std::shared_ptr<MainThreadQueue> queue;
  std::shared_ptr<EventBatch> events;  // the page callbacks' calls, evaluated a frame at a time
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  EventBatchBounds event_bounds;
  std::uint64_t events_subscription = 0;
  bool running = false;

  Impl(std::shared_ptr<ShellCore> c, const AppContext& ctx, Dispatcher d, EventBatchBounds bounds)
      : core(std::move(c)), context(ctx), router(std::move(d)), event_bounds(bounds) {}

  // Makes the page callbacks' calls of `items` (bridge_callback_item pieces); `done` hears when
  // the page has run them, or it failed. The data goes as the function's argument, never in a
  // script's text, so that the page keeps no program per batch.
  void call_callbacks(std::string_view items, EventBatch::Done done) {
    if (!view) return done();
    auto finished = [](GObject* source, GAsyncResult* result, gpointer data) {
      std::unique_ptr<EventBatch::Done> done(static_cast<EventBatch::Done*>(data));
      GError* error = nullptr;
      if (JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error))
        g_object_unref(value);
      if (error) g_error_free(error);
      (*done)();
    };
    const std::string list = bridge_callbacks_list(items);
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert_value(&args, bridge_callbacks_argument, g_variant_new_string(list.c_str()));
    const std::string_view body = bridge_callbacks_function();
    webkit_web_view_call_async_javascript_function(view, body.data(), static_cast<gssize>(body.size()),
                                                   g_variant_dict_end(&args), nullptr, nullptr, nullptr, finished,
                                                   new EventBatch::Done(std::move(done)));
  }

  // The page's calls carry the grant of the page they come from.
  CallOrigin origin() const {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return CallOrigin{uri != nullptr && is_page_uri(uri), config->label};
  }
};

namespace {

using Impl = WindowHost::Impl;

// Hands the one reply back to the script message on the main thread.
class ScriptReply : public ReplyChannel {
 public:
  ScriptReply(std::shared_ptr<Impl> host, WebKitScriptMessageReply* reply, JSCContext* js)
      : host_(host), queue_(host->queue), reply_(webkit_script_message_reply_ref(reply)),
        js_(JSC_CONTEXT(g_object_ref(js))) {}

  ~ScriptReply() override {
    if (!replied()) reject("the call ended without a reply");
    // The references go back on the main thread; after the queue closed, the process ends.
    auto* reply = reply_;
    auto* js = js_;
    queue_->post([reply, js] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  }

 protected:
  void deliver(bool ok, std::string body) override {
    auto host = host_.lock();
    std::uint64_t mark = host ? host->events->mark() : 0;
    queue_->post([weak = host_, mark, reply = webkit_script_message_reply_ref(reply_), js = JSC_CONTEXT(g_object_ref(js_)),
                  text = bridge_reply_text(ok, body)] {
      // Events sent before this reply reach the page first.
      if (auto host = weak.lock()) host->events->flush(mark);
      JSCValue* value = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  }

 private:
  std::weak_ptr<Impl> host_;
  std::shared_ptr<MainThreadQueue> queue_;
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
};

gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto host = static_cast<Impl*>(data)->shared_from_this();
  auto channel = std::make_shared<ScriptReply>(host, reply, jsc_value_get_context(message));

  nlohmann::json body;
  if (jsc_value_is_string(message)) {
    gchar* text = jsc_value_to_string(message);
    body = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
  }
  if (!body.is_object() || !body.contains("cmd") || !body["cmd"].is_string()) {
    channel->reject("the call needs a string member \"cmd\"");
    return TRUE;
  }
  nlohmann::json args = body.value("args", nlohmann::json::object());
  Invoke call{body["cmd"].get<std::string>(), std::move(args), channel, AppHandle(host->core)};
  host->router.route(std::move(call), host->origin());
  return TRUE;
}

// The window shows the embedded page and nothing else: navigation off its origin and new
// windows are refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || !is_page_uri(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// A right-click offers what edits text, never Back, Forward, Stop or Reload; with nothing left
// no menu shows.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return trim_context_menu(menu) ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* host = static_cast<Impl*>(data);
  host->window = nullptr;
  host->view = nullptr;
  if (host->running) gtk_main_quit();
}

// The native dialogs behind the page's "plugin:dialog|..." calls, parented to the window.
void add_dialogs(Impl& h, std::weak_ptr<Impl> weak) {
  h.router.add_builtin("plugin:dialog|open", [weak](Invoke call) {
    auto host = weak.lock();
    open_dialog(host && host->window ? GTK_WINDOW(host->window) : nullptr, std::move(call));
  });
  h.router.add_builtin("plugin:dialog|message", [weak](Invoke call) {
    auto host = weak.lock();
    message_dialog(host && host->window ? GTK_WINDOW(host->window) : nullptr, std::move(call));
  });
}

// Each event goes to the page callbacks listening to it, as {event, id, payload}; the calls are
// written on the sending thread and reach the page a frame at a time, each drain's calls in one
// script, the next once the page has run it.
// A page that stopped taking events for a long time hears, once it takes them again, that
// some were dropped.
void subscribe_events(Impl& h, std::weak_ptr<Impl> weak) {
  h.events = EventBatch::create(
      [weak](std::string items, EventBatch::Done done) {
        if (auto host = weak.lock()) host->call_callbacks(items, std::move(done));
      },
      [weak] {
        std::string items;
        auto host = weak.lock();
        if (!host) return items;
        const std::string event(events_lost_event);
        for (const auto& t : host->router.listeners().targets(event))
          items += bridge_callback_item(t.handler, nlohmann::json(event).dump(), t.event_id, "{}");
        return items;
      },
      h.event_bounds);
  std::weak_ptr<EventBatch> batch = h.events;
  auto room = [batch] {
    if (auto b = batch.lock()) b->wait_for_room();
  };
  h.events_subscription = h.core->events.subscribe([weak](const std::string& event, const std::string& payload) {
    auto host = weak.lock();
    if (!host) return;
    auto targets = host->router.listeners().targets(event);
    if (targets.empty()) return;
    auto value = nlohmann::json::parse(payload, nullptr, false);
    if (value.is_discarded()) return;  // the core sends JSON; anything else would not parse in the page
    constexpr auto replace = nlohmann::json::error_handler_t::replace;
    const std::string event_text = nlohmann::json(event).dump(-1, ' ', true, replace);
    const std::string payload_text = value.dump(-1, ' ', true, replace);
    std::string items;
    for (const auto& t : targets) items += bridge_callback_item(t.handler, event_text, t.event_id, payload_text);
    host->events->add(std::move(items));
  }, room);
}

// The web view: the page scheme, the bridge script at document start, the call handler and the
// navigation policy.
void make_view(Impl& h) {
  WebKitWebContext* web = webkit_web_context_new();
  register_page_scheme(web, h.context.assets);

  h.content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script().data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(h.content, script);
  webkit_user_script_unref(script);
  g_signal_connect(h.content, fmt::format("script-message-with-reply-received::{}", bridge_handler_name).c_str(),
                   G_CALLBACK(on_call), &h);
  webkit_user_content_manager_register_script_message_handler_with_reply(h.content, bridge_handler_name, nullptr);

  h.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", h.content,
                                        nullptr));
  g_object_unref(web);
  g_signal_connect(h.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(h.view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

void set_icon(GtkWindow* win, const WindowIcon& icon) {
  if (icon.rgba.empty()) return;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(icon.width), static_cast<int>(icon.height),
                                               static_cast<int>(icon.width * 4), nullptr, nullptr);
  gtk_window_set_icon(win, pixbuf);
  g_object_unref(pixbuf);
}

// The top-level window with the settings of its configuration, holding the view.
void make_window(Impl& h, const WindowConfig& w) {
  h.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(h.window);
  gtk_window_set_title(win, w.title.c_str());
  gtk_window_set_default_size(win, w.width, w.height);
  GdkGeometry hints{};
  hints.min_width = w.min_width;
  hints.min_height = w.min_height;
  int mask = GDK_HINT_MIN_SIZE;
  if (w.max_width || w.max_height) {
    hints.max_width = w.max_width.value_or(G_MAXSHORT);
    hints.max_height = w.max_height.value_or(G_MAXSHORT);
    mask |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(win, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  gtk_window_set_resizable(win, w.resizable);
  gtk_window_set_decorated(win, w.decorations);
  gtk_window_set_deletable(win, w.closable);
  gtk_window_set_keep_above(win, w.always_on_top);
  gtk_window_set_keep_below(win, w.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(win, w.skip_taskbar);
  gtk_window_set_accept_focus(win, w.focus);
  if (w.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  set_icon(win, h.context.icon);
  gtk_container_add(GTK_CONTAINER(h.window), GTK_WIDGET(h.view));
  g_signal_connect(h.window, "destroy", G_CALLBACK(on_destroy), &h);
}

// Loads the page, then shows the window as configured.
void show(Impl& h, const WindowConfig& w) {
  GtkWindow* win = GTK_WINDOW(h.window);
  webkit_web_view_load_uri(h.view, page_url(w.page).c_str());
  if (w.maximized) gtk_window_maximize(win);
  if (w.fullscreen) gtk_window_fullscreen(win);
  if (w.visible) {
    gtk_widget_show_all(h.window);
    if (w.focus) gtk_window_present(win);
  }
}

}  // namespace

WindowHost::WindowHost(std::shared_ptr<ShellCore> core, const AppContext& context, Dispatcher dispatcher,
                       EventBatchBounds events)
    : impl_(std::make_shared<Impl>(std::move(core), context, std::move(dispatcher), events)) {}

WindowHost::~WindowHost() {
  if (impl_->events_subscription) impl_->core->events.unsubscribe(impl_->events_subscription);
  if (impl_->events) impl_->events->close();
  if (impl_->queue) impl_->queue->close();
  if (impl_->window) gtk_widget_destroy(impl_->window);
  if (impl_->content) g_object_unref(impl_->content);
}

std::expected<void, std::string> WindowHost::open() {
  auto& h = *impl_;
  h.config = find_window(h.context, "main");
  if (!h.config) return std::unexpected("the configuration has no window \"main\"");

  std::weak_ptr<Impl> weak = impl_;
  h.queue = MainThreadQueue::create();
  add_dialogs(h, weak);
  subscribe_events(h, weak);
  make_view(h);
  make_window(h, *h.config);
  show(h, *h.config);
  return {};
}

void WindowHost::run() {
  if (!impl_->window) return;
  impl_->running = true;
  gtk_main();
  impl_->running = false;
}

void WindowHost::quit() {
  std::weak_ptr<Impl> weak = impl_;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        if (auto host = static_cast<std::weak_ptr<Impl>*>(data)->lock(); host && host->window)
          gtk_widget_destroy(host->window);
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<Impl>(weak), [](gpointer data) { delete static_cast<std::weak_ptr<Impl>*>(data); });
}

GtkWindow* WindowHost::window() const { return impl_->window ? GTK_WINDOW(impl_->window) : nullptr; }
WebKitWebView* WindowHost::web_view() const { return impl_->view; }
const IpcRouter& WindowHost::router() const { return impl_->router; }

}  // namespace quorvel

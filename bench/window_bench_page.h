// What the two window runners share (bench_window_page, bench_bare_window): where start-up
// stands, the bench script added before the page's own, and the entry called once the page has
// loaded.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace bench {

// On standard error as wall-clock milliseconds: "stage NAME MS".
inline void stage(const char* name) {
  auto ms = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::fprintf(stderr, "stage %s %.1f\n", name, ms);
}

// The script runs before the page's own, like the bridge it may wrap or watch.
inline void add_document_start_script(WebKitUserContentManager* content, const std::string& source) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// The entry's call, evaluated once when the first load has finished; `view` must outlive it.
class EntryAfterLoad {
 public:
  EntryAfterLoad(WebKitWebView* view, std::string call) : call_(std::move(call)) {
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  }

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<EntryAfterLoad*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) stage("load-committed");
    if (event != WEBKIT_LOAD_FINISHED || self->started_) return;
    stage("load-finished");
    self->started_ = true;
    webkit_web_view_evaluate_javascript(view, self->call_.data(), static_cast<gssize>(self->call_.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  std::string call_;
  bool started_ = false;
};

}  // namespace bench

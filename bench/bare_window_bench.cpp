// The anchor of the window's start-up: a bare GTK 3 window with a WebKitGTK web view of the same
// size, loading a page of one <main><footer> from a custom scheme, and nothing of Quorvel (no
// core, no bridge, no page files). Same calling convention as bench_window_page: SCRIPT_JS is
// added at document start, ENTRY(...ARGS_JSON) is called once the page has loaded, and what its
// promise gives is printed as one JSON line. bench/page/startup_bench.mjs drives both.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "window_bench_page.h"

namespace {

using bench::stage;

constexpr const char* page = "<!doctype html><html><head><meta charset=\"UTF-8\"><title>bare</title></head>"
                             "<body><main><footer>bare</footer></main></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(page, -1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, -1, "text/html");
  g_object_unref(stream);
}

void on_result(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  *static_cast<std::string*>(data) = text;
  g_free(text);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  stage("main");
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_bare_window SCRIPT_JS ENTRY ARGS_JSON\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (script.empty() || !gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot read %s or open the display\n", argv[1]);
    return 1;
  }
  stage("gtk-ready");
  std::string result = R"({"error":"no result"})";
  const std::string entry_call =
      std::string(argv[2]) + "(..." + argv[3] +
      ").then((r) => window.webkit.messageHandlers.bench.postMessage(JSON.stringify(r)),"
      " (e) => window.webkit.messageHandlers.bench.postMessage(JSON.stringify({ error: String(e) })));";

  WebKitWebContext* web = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(web, "quorvel", serve, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  bench::add_document_start_script(content, script);
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_result), &result);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content,
                                            nullptr));
  bench::EntryAfterLoad entry(view, entry_call);
  webkit_web_view_load_uri(view, "quorvel://localhost/index.html");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  stage("window-opened");
  g_timeout_add_seconds(60, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  gtk_main();
  std::printf("%s\n", result.c_str());
  std::fflush(nullptr);
  _exit(0);
}

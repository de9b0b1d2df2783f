// The window's event path: the embedded page in the real window (GTK 3 + WebKitGTK) runs
// page_run.js against the real core and prints its figures as one JSON line. Needs a display
// (run under xvfb-run); event_path_bench.mjs drives it beside Chromium.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/context_builder.h"
#include "app/page_assets.h"
#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "shell/window/window_host.h"

using namespace quorvel;

namespace {

struct Bench {
  std::string script;  // page_run.js followed by the call that reports back
  std::string result = R"({"error":"no result"})";
  WindowHost* host = nullptr;
  bool started = false;
};

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* bench = static_cast<Bench*>(data);
  if (event != WEBKIT_LOAD_FINISHED || bench->started) return;
  bench->started = true;
  webkit_web_view_evaluate_javascript(view, bench->script.data(), static_cast<gssize>(bench->script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_window_events PAGE_RUN_JS SOURCE DEST SELECTION_JSON\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string page_run((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (page_run.empty()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  auto selection = nlohmann::json::parse(argv[4], nullptr, false);
  if (selection.is_discarded()) {
    std::fprintf(stderr, "the selection is not JSON\n");
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }

  Bench bench;
  bench.script = page_run + "\nquorvelEventPathRun(" + nlohmann::json(argv[2]).dump() + ", " +
                 nlohmann::json(argv[3]).dump() + ", " + selection.dump() +
                 ").then((r) => window.__QUORVEL__.invoke('bench_result', r),"
                 " (e) => window.__QUORVEL__.invoke('bench_result', { error: String(e && e.message || JSON.stringify(e)) }));";

  auto core = std::make_shared<ShellCore>();
  core->state.manage(std::make_shared<AppState>());
  AppContext context = build_app_context(embedded_page_assets()).value();
  WindowHost host(core, context, [&bench](Invoke call) {
    if (call.cmd != "bench_result") return dispatch_command(std::move(call));
    bench.result = call.args.dump();
    call.reply->resolve("null");
    bench.host->quit();
    return true;
  });
  bench.host = &host;
  if (auto opened = host.open(); !opened) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 1;
  }
  g_signal_connect(host.web_view(), "load-changed", G_CALLBACK(on_load_changed), &bench);
  g_timeout_add_seconds(
      300,
      [](gpointer data) -> gboolean {
        static_cast<Bench*>(data)->host->quit();
        return G_SOURCE_REMOVE;
      },
      &bench);
  host.run();
  std::printf("%s\n", bench.result.c_str());
  std::fflush(nullptr);
  // Like the product: the window's end ends the process without waiting for the core's threads.
  _exit(0);
}

// Runs a bench script in the real window (GTK 3 + WebKitGTK) against the real core: SCRIPT_JS is
// added to the page at document start, and once the page has loaded, ENTRY(...ARGS_JSON) is
// called there; what its promise gives is printed as one JSON line. Needs a display (run under
// xvfb-run); bench/event_path/event_path_bench.mjs and bench/page/page_bench.mjs drive it.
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
#include "window_bench_page.h"

using namespace quorvel;
using bench::stage;

namespace {

struct Bench {
  std::string result = R"({"error":"no result"})";
  WindowHost* host = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  stage("main");
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_window_page SCRIPT_JS ENTRY ARGS_JSON\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (script.empty()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  auto args = nlohmann::json::parse(argv[3], nullptr, false);
  if (!args.is_array()) {
    std::fprintf(stderr, "ARGS_JSON is not a JSON array\n");
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  stage("gtk-ready");

  Bench bench;
  std::string spread = args.dump();
  const std::string entry_call = std::string(argv[2]) + "(..." + spread +
               ").then((r) => window.__QUORVEL__.invoke('bench_result', r),"
               " (e) => window.__QUORVEL__.invoke('bench_result', { error: String(e && e.message || JSON.stringify(e)) }));";

  auto core = std::make_shared<ShellCore>();
  core->state.manage(std::make_shared<AppState>());
  AppContext context = build_app_context(embedded_page_assets()).value();
  stage("context-built");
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
  stage("window-opened");
  bench::add_document_start_script(webkit_web_view_get_user_content_manager(host.web_view()), script);
  bench::EntryAfterLoad entry(host.web_view(), entry_call);
  g_timeout_add_seconds(
      600,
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

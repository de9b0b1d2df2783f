// Start-up and host selection.
#include "app/run.h"

#include <gtk/gtk.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "app/context_thread.h"
#include "app/process_exit.h"
#include "app/stop_signals.h"
#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "commands/profile_store.h"
#include "platform/environment.h"
#include "model/ignore_error.h"
#include "platform/open_file_limit.h"
#include "platform/os_error.h"
#include "shell/loopback_host.h"
#include "shell/session_token.h"
#include "shell/window/window_host.h"

namespace quorvel {
namespace {

// Blocks from this size up are mapped on their own and unmapped when freed.
constexpr int own_mapping_bytes = 1024 * 1024;

struct Options {
  bool serve = false;
  int port = 0;
};

bool parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--serve") o.serve = true;
    else if (a == "--port" && i + 1 < argc) {
      try {
        o.port = std::stoi(argv[++i]);
      } catch (...) {
        return false;
      }
      if (o.port < 0 || o.port > 65535) return false;
    } else return false;
  }
  return true;
}

// Fatal stops of start-up: one line on standard error, exit code 101.
constexpr int fatal_exit = 101;

int fatal(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  return fatal_exit;
}

// A thread start-up needs that the system refuses (a limit on the user's threads): one line
// and exit code 1, rather than a process that would never answer.
constexpr int no_thread_exit = 1;

int refuse_start(const std::string& what, std::error_code failed) {
  std::fprintf(stderr, "quorvel: cannot start %s: %s\n", what.c_str(), os_error_text(failed).c_str());
  std::fflush(stderr);
  return no_thread_exit;
}

int show_window(std::shared_ptr<ShellCore> core, const AppContext& context) {
  constexpr const char* failed = "error while running the application: ";
  g_set_prgname(context.package.package_name.c_str());
  g_set_application_name(context.config.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return fatal(std::string(failed) + "cannot open the display");
  WindowHost host(core, context, dispatch_command);
  if (auto opened = host.open(); !opened) return fatal(failed + opened.error());
  std::atomic<bool> signalled{false};
  StopSignals signals([&host, &signalled] {
    signalled = true;
    end_process_after(std::chrono::seconds(4), 0);
    host.quit();
  });
  if (auto failed = signals.start_failure()) return refuse_start("the stop signals' thread", failed);
  host.run();
  // Closing the window ends the process at once, even while a copy job or a scan still runs:
  // their threads are not waited for. A stop signal cancels a running copy first.
  if (signalled) end_process(*core, 0);
  std::fflush(nullptr);
  _exit(0);
}

int serve_loopback(std::shared_ptr<ShellCore> core, const AppContext& context, int port) {
  LoopbackHost host(core, context.assets, dispatch_command, make_session_token());
  auto bound = host.bind(port);
  if (!bound) {
    std::fprintf(stderr, "quorvel: %s\n", bound.error().c_str());
    return 1;
  }
  StopSignals signals([&host] {
    // Whatever the workers are doing, the process is gone within a few seconds.
    end_process_after(std::chrono::seconds(4), 0);
    host.stop();
  });
  if (auto failed = signals.start_failure()) return refuse_start("the stop signals' thread", failed);
  std::printf("listening on %s\n", host.url().c_str());
  std::fflush(stdout);
  const bool served = host.serve();
  // Tasks and inline calls may still wait on a pipe or a drive: they are not joined.
  end_process(*core, served ? 0 : 1);
}

}  // namespace

int run(int argc, char** argv, const AssetTable& assets, const ContextBuilder& builder) {
  // Large blocks (a big job's file lists, the event path's batches) are mapped on their own at a
  // fixed size, so what a job frees goes back to the system whichever thread's heap held it, and
  // a job's peak no longer grows from run to run (a 300,000-file re-run from the page, six in a
  // row: 195 MB with the default, 120 MB with this). The threads keep their own heaps: one heap
  // for all made the 400-wheel scan 1.7x slower.
  mallopt(M_MMAP_THRESHOLD, own_mapping_bytes);
  // A desktop session's soft limit (often 1,024 descriptors) is no bound the user chose; a copy
  // of many small files and the host's connections may use more.
  ignore_error(raise_open_file_limit(), "a refusal leaves the limit as it was");
  Options options;
  if (!parse_options(argc, argv, options)) {
    std::fprintf(stderr, "usage: quorvel [--serve [--port N]]\n");
    return 2;
  }

  auto core = std::make_shared<ShellCore>();
  if (auto failed = core->runtime.start_failure()) return refuse_start("the task runtime", failed);
  if (!core->state.manage(std::make_shared<AppState>())) return fatal("state type is already managed");

  // A stop ends the process at once, even in the middle of a profile's save.
  if (auto profiles = profile_folder_for(env_var("APPDATA"))) remove_profile_temporaries(*profiles);

  auto context = build_context_on_thread(builder, assets);
  if (!context && context.error().kind == ContextThreadFailure::Kind::thread_not_started) {
    std::fprintf(stderr, "%s\n", context.error().message.c_str());
    return no_thread_exit;
  }
  if (!context) return fatal(context.error().message);

  if (options.serve) return serve_loopback(core, *context, options.port);
  return show_window(core, *context);
}

}  // namespace quorvel

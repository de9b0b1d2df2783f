// Command table: argument reading, inline versus task, and the reply.
#include "commands/dispatcher.h"

#include <string_view>

#include "commands/app_error_json.h"
#include "commands/command_bodies.h"
#include "commands/selection_json.h"
#include "shell/command_args.h"
#include "model/overloaded.h"
#include "platform/memory_return.h"

namespace quorvel {
namespace {

void send(const Invoke& call, Outcome outcome) {
  if (outcome) return call.reply->resolve(std::move(*outcome));
  std::visit(overloaded{
                 [&](AppError& e) { call.reply->reject(error_reply_from_app_error(std::move(e))); },
                 [&](WriteFailure& w) { call.reply->reject(nlohmann::json(w.description)); },
             },
             outcome.error());
}

ArgResult<std::shared_ptr<AppState>> arg_state(const Invoke& call) {
  auto s = call.app.state<AppState>();
  // Only a host started without the application's state gets here; the page can do nothing about it.
  if (!s) return std::unexpected(nlohmann::json(call.cmd + " cannot run: Quorvel has not finished starting"));
  return s;
}

ArgResult<Selection> arg_selection(const Invoke& call, const std::string& key) {
  return arg_with<Selection>(call, key, read_selection);
}

ArgResult<ComputeBytesArgs> arg_compute_bytes_args(const Invoke& call) {
  return arg_with<ComputeBytesArgs>(call, "args", read_compute_bytes_args);
}

// The first argument that fails to read becomes the reply.
#define QV_ARG(var, expr)                                      \
  auto var = (expr);                                           \
  if (!var) return call.reply->reject(var.error());

// Where a command runs: inside the dispatcher, or as a task on the shell's runtime. Whatever
// may wait on a drive (a listing, a scan, a destination's free space or folder) is a task:
// a stalled or sleeping drive then holds up only its own call, never the commands behind it
// (a cancel above all), in the window and in the loopback host alike.
enum class Runs { inline_call, task };

// What a call found when it came, in the order of the calls: what a task needs to act as if
// it had run in that place.
struct Arrival {
  std::uint64_t cancels = 0;  // AppState::cancels
};

struct Command {
  std::string_view name;
  Runs runs;
  // Reads the arguments, runs the command, sends the reply.
  void (*body)(const Invoke& call, const Arrival& arrival);
  // The arguments carry a Selection, whose tree of thousands of wheels takes milliseconds to
  // free: the runtime frees it, after the reply, so that the next inline command need not wait.
  bool frees_args_apart = false;
};

constexpr Command commands[] = {
    {"cmd_scan_source", Runs::task,
     [](const Invoke& call, const Arrival&) {
       QV_ARG(source, arg_string(call, "source"));
       QV_ARG(state, arg_state(call));
       send(call, run_scan_source(call.app, *source, **state));
       return_freed_memory();
     }},
    {"cmd_list_media_tree", Runs::task,
     [](const Invoke& call, const Arrival&) {
       QV_ARG(source, arg_string(call, "source"));
       QV_ARG(wheel, arg_string(call, "wheel"));
       QV_ARG(sub, arg_optional_string(call, "subPath"));
       send(call, run_list_media_tree(*source, *wheel, *sub));
       return_freed_memory();
     }},
    {"cmd_list_rom_entities", Runs::task,
     [](const Invoke& call, const Arrival&) {
       QV_ARG(source, arg_string(call, "source"));
       QV_ARG(wheel, arg_string(call, "wheel"));
       send(call, run_list_rom_entities(*source, *wheel));
       return_freed_memory();
     }},
    {"cmd_compute_selection_sizes", Runs::inline_call,
     [](const Invoke& call, const Arrival&) {
       QV_ARG(args, arg_compute_bytes_args(call));
       QV_ARG(state, arg_state(call));
       send(call, run_compute_selection_sizes(*args, **state));
     },
     true},
    {"cmd_get_dest_info", Runs::task,
     [](const Invoke& call, const Arrival&) {
       QV_ARG(dest, arg_string(call, "dest"));
       send(call, run_get_dest_info(*dest));
     }},
    {"cmd_start_copy", Runs::task,
     [](const Invoke& call, const Arrival& arrival) {
       QV_ARG(selection, arg_selection(call, "selection"));
       QV_ARG(dest, arg_string(call, "dest"));
       QV_ARG(state, arg_state(call));
       send(call, run_start_copy(call.app, std::move(*selection), *dest, **state, arrival.cancels));
     }},
    {"cmd_cancel_copy", Runs::inline_call,
     [](const Invoke& call, const Arrival&) {
       QV_ARG(state, arg_state(call));
       send(call, run_cancel_copy(**state));
     }},
    {"cmd_list_profiles", Runs::inline_call, [](const Invoke& call, const Arrival&) { send(call, run_list_profiles()); }},
    {"cmd_save_profile", Runs::inline_call,
     [](const Invoke& call, const Arrival&) {
       QV_ARG(name, arg_string(call, "name"));
       QV_ARG(selection, arg_selection(call, "selection"));
       send(call, run_save_profile(*name, *selection));
     },
     true},
    {"cmd_load_profile", Runs::inline_call,
     [](const Invoke& call, const Arrival&) {
       QV_ARG(name, arg_string(call, "name"));
       QV_ARG(state, arg_state(call));
       send(call, run_load_profile(*name, **state));
     }},
    {"cmd_delete_profile", Runs::inline_call,
     [](const Invoke& call, const Arrival&) {
       QV_ARG(name, arg_string(call, "name"));
       send(call, run_delete_profile(*name));
     }},
};

#undef QV_ARG

// Bodies report errors as values; anything thrown all the same (memory exhaustion, a library
// fault) still gets its one reply instead of ending the process.
void run_command(const Command& command, const Invoke& call, const Arrival& arrival) {
  try {
    command.body(call, arrival);
  } catch (const std::exception& e) {
    try {
      call.reply->reject(nlohmann::json(std::string("internal error in ") + call.cmd + ": " + e.what()));
    } catch (...) {
      // No memory even for the message: a fixed text still gives the call its reply.
      call.reply->reject_out_of_memory();
    }
  } catch (...) {
    call.reply->reject_out_of_memory();
  }
}

const Command* find_command(std::string_view name) {
  for (const Command& c : commands)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace

bool dispatch_command(Invoke call) {
  const Command* command = find_command(call.cmd);
  if (!command) return false;
  const auto state = call.app.state<AppState>();
  const Arrival arrival{.cancels = state ? state->cancels.load() : 0};
  if (command->runs == Runs::task) {
    // Not tracked: the task sends its own reply.
    auto app = call.app;
    app.spawn([command, arrival, call = std::move(call)] { run_command(*command, call, arrival); });
    return true;
  }
  run_command(*command, call, arrival);
  if (command->frees_args_apart) {
    auto app = call.app;
    app.spawn([args = std::move(call.args)] {});
  }
  return true;
}

}  // namespace quorvel

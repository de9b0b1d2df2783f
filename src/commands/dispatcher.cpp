// Command table: argument reading, inline versus task, and the reply.
#include "commands/dispatcher.h"

#include <array>
#include <string_view>

#include "commands/app_error_json.h"
#include "commands/command_bodies.h"
#include "commands/selection_json.h"
#include "shell/command_args.h"
#include "model/overloaded.h"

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
  if (!s) return std::unexpected(nlohmann::json("state not managed for field `state` on command `" + call.cmd + "`. You must call `.manage()` before using this command"));
  return s;
}

ArgResult<Selection> arg_selection(const Invoke& call, const std::string& key) {
  return arg_with<Selection>(call, key, read_selection);
}

ArgResult<ComputeBytesArgs> arg_compute_bytes_args(const Invoke& call) {
  return arg_with<ComputeBytesArgs>(call, "args", read_compute_bytes_args);
}

// Runs the call's body; the first argument that fails to read becomes the reply.
#define QV_ARG(var, expr)                                      \
  auto var = (expr);                                           \
  if (!var) return call.reply->reject(var.error());

void run_body(const Invoke& call) {
  const std::string& c = call.cmd;
  if (c == "cmd_scan_source") {
    QV_ARG(source, arg_string(call, "source"));
    QV_ARG(state, arg_state(call));
    return send(call, run_scan_source(call.app, *source, **state));
  }
  if (c == "cmd_list_media_tree") {
    QV_ARG(source, arg_string(call, "source"));
    QV_ARG(wheel, arg_string(call, "wheel"));
    QV_ARG(sub, arg_optional_string(call, "subPath"));
    return send(call, run_list_media_tree(*source, *wheel, *sub));
  }
  if (c == "cmd_list_rom_entities") {
    QV_ARG(source, arg_string(call, "source"));
    QV_ARG(wheel, arg_string(call, "wheel"));
    return send(call, run_list_rom_entities(*source, *wheel));
  }
  if (c == "cmd_compute_selection_sizes") {
    QV_ARG(args, arg_compute_bytes_args(call));
    QV_ARG(state, arg_state(call));
    return send(call, run_compute_selection_sizes(*args, **state));
  }
  if (c == "cmd_get_dest_info") {
    QV_ARG(dest, arg_string(call, "dest"));
    return send(call, run_get_dest_info(*dest));
  }
  if (c == "cmd_start_copy") {
    QV_ARG(selection, arg_selection(call, "selection"));
    QV_ARG(dest, arg_string(call, "dest"));
    QV_ARG(state, arg_state(call));
    return send(call, run_start_copy(call.app, *selection, *dest, **state));
  }
  if (c == "cmd_cancel_copy") {
    QV_ARG(state, arg_state(call));
    return send(call, run_cancel_copy(**state));
  }
  if (c == "cmd_list_profiles") return send(call, run_list_profiles());
  if (c == "cmd_save_profile") {
    QV_ARG(name, arg_string(call, "name"));
    QV_ARG(selection, arg_selection(call, "selection"));
    return send(call, run_save_profile(*name, *selection));
  }
  if (c == "cmd_load_profile") {
    QV_ARG(name, arg_string(call, "name"));
    return send(call, run_load_profile(*name));
  }
  if (c == "cmd_delete_profile") {
    QV_ARG(name, arg_string(call, "name"));
    return send(call, run_delete_profile(*name));
  }
}

#undef QV_ARG

// Bodies report errors as values; anything thrown all the same (memory exhaustion, a library
// fault) still gets its one reply instead of ending the process.
void run_command(const Invoke& call) {
  try {
    run_body(call);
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

constexpr std::array<std::string_view, 3> task_commands = {"cmd_scan_source", "cmd_list_media_tree",
                                                           "cmd_list_rom_entities"};
constexpr std::array<std::string_view, 8> inline_commands = {
    "cmd_compute_selection_sizes", "cmd_get_dest_info", "cmd_start_copy",  "cmd_cancel_copy",
    "cmd_list_profiles",           "cmd_save_profile",  "cmd_load_profile", "cmd_delete_profile"};

bool one_of(std::string_view name, auto const& names) {
  for (auto n : names)
    if (n == name) return true;
  return false;
}

}  // namespace

bool dispatch_command(Invoke call) {
  if (one_of(call.cmd, task_commands)) {
    // Not tracked: the task sends its own reply.
    auto app = call.app;
    app.spawn([call = std::move(call)] { run_command(call); });
    return true;
  }
  if (one_of(call.cmd, inline_commands)) {
    run_command(call);
    return true;
  }
  return false;
}

}  // namespace quorvel

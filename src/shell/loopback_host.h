// The loopback host: the page, the commands and the events over HTTP on 127.0.0.1, guarded by
// a per-start token, for headless runs, the page's browser tests and outside checks.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "shell/app_handle.h"
#include "shell/asset_table.h"
#include "shell/ipc_router.h"
#include "shell/loopback_limits.h"

namespace quorvel {

class LoopbackHost {
 public:
  LoopbackHost(std::shared_ptr<ShellCore> core, const AssetTable& assets, Dispatcher dispatcher, std::string token,
               LoopbackLimits limits = {});
  ~LoopbackHost();

  // Binds 127.0.0.1:port (0: a free port) and returns the port.
  std::expected<int, std::string> bind(int port);
  // "http://127.0.0.1:PORT/?token=TOKEN"
  std::string url() const;
  // Serves until stop(); false when serving failed.
  bool serve();
  // Safe from any thread (not from a signal handler), before or during serve().
  void stop();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quorvel

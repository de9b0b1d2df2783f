// Ending a host on SIGINT or SIGTERM: the handler only writes to a pipe, and a thread of its own
// calls the host's stop. Works whatever threads the libraries started before main (the web
// engine starts one at load time), since any thread may take the signal.
#pragma once

#include <functional>
#include <system_error>
#include <thread>

namespace quorvel {

class StopSignals {
 public:
  explicit StopSignals(std::function<void()> stop);
  // Puts the default handlers back and lets the waiting thread go without calling stop.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Why the waiting thread could not be started (the default handlers then stay); empty when
  // it waits.
  std::error_code start_failure() const { return start_error_; }

 private:
  int read_fd_ = -1;
  std::thread waiter_;
  std::error_code start_error_;
};

}  // namespace quorvel

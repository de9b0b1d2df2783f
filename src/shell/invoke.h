// One call from the page: the command name, its argument object and the channel on which
// exactly one reply goes back.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/app_handle.h"

namespace quorvel {

class ReplyChannel {
 public:
  virtual ~ReplyChannel() = default;
  // Success: the reply's JSON text as the command wrote it ("null" for no value).
  void resolve(std::string json_text);
  // Failure: the error value (an AppError object or the shell's own string).
  void reject(const nlohmann::json& error);
  // Failure when not even the error value can be built: the JSON string "out of memory".
  void reject_out_of_memory();
  bool replied() const { return done_.load(); }

 protected:
  // Called once; `body` is JSON text.
  virtual void deliver(bool ok, std::string body) = 0;

 private:
  std::atomic<bool> done_{false};
};

struct Invoke {
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();
  std::shared_ptr<ReplyChannel> reply;
  AppHandle app;
};

}  // namespace quorvel

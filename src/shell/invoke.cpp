// Exactly-once replies.
#include "shell/invoke.h"

namespace quorvel {

void ReplyChannel::resolve(std::string json_text) {
  if (done_.exchange(true)) return;
  deliver(true, std::move(json_text));
}

void ReplyChannel::reject(const nlohmann::json& error) {
  if (done_.exchange(true)) return;
  deliver(false, error.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace quorvel

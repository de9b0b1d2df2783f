// Exactly-once replies.
#include "shell/invoke.h"

namespace quorvel {

void ReplyChannel::resolve(std::string json_text) {
  // exchange() sets the flag and returns its old value, so only the first resolve, reject or
  // reject_out_of_memory delivers; later calls return without effect.
  if (done_.exchange(true)) return;
  deliver(true, std::move(json_text));
}

void ReplyChannel::reject(const nlohmann::json& error) {
  std::string text;
  try {
    // Dumping happens before the flag is taken, so a throw still leaves the reply open for
    // reject_out_of_memory. Invalid UTF-8 is replaced rather than thrown.
    text = error.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (...) {
    return reject_out_of_memory();
  }
  if (done_.exchange(true)) return;
  deliver(false, std::move(text));
}

void ReplyChannel::reject_out_of_memory() {
  if (done_.exchange(true)) return;
  deliver(false, "\"out of memory\"");  // short enough to need no allocation
}

}  // namespace quorvel

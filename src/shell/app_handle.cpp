// Event sending through the shell's bus.
#include "shell/app_handle.h"

namespace quorvel {

void AppHandle::emit(std::string_view event, std::string payload_json) const {
  core_->events.publish(std::string(event), payload_json);
}

void AppHandle::emit_batch(std::string_view event, std::span<const std::string> payloads) const {
  core_->events.publish_batch(std::string(event), payloads);
}

}  // namespace quorvel

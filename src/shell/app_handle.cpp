// Event sending through the shell's bus.
#include "shell/app_handle.h"

namespace quorvel {

void AppHandle::emit(std::string_view event, std::string payload_json) const {
  core_->events.publish(std::string(event), payload_json);
}

}  // namespace quorvel

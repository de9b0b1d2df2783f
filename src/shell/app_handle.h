// The application handle: cheap to copy, usable from any thread; sends events to the page,
// finds the managed state and starts tasks on the runtime.
#pragma once

#include <functional>
#include <memory>

#include "model/event_sink.h"
#include "shell/event_bus.h"
#include "shell/managed_state.h"
#include "shell/task_runtime.h"

namespace quorvel {

struct ShellCore {
  EventBus events;
  ManagedState state;
  TaskRuntime runtime;
};

class AppHandle : public EventSink {
 public:
  explicit AppHandle(std::shared_ptr<ShellCore> core) : core_(std::move(core)) {}

  void emit(std::string_view event, std::string payload_json) const override;
  void emit_batch(std::string_view event, std::span<const std::string> payloads) const override;
  void wait_for_room() const override { core_->events.wait_for_room(); }
  void spawn(std::function<void()> task) const { core_->runtime.spawn(std::move(task)); }

  template <class T>
  std::shared_ptr<T> state() const {
    return core_->state.get<T>();
  }
  ShellCore& core() const { return *core_; }

 private:
  std::shared_ptr<ShellCore> core_;
};

}  // namespace quorvel

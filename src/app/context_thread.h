// Running the context builder on its own named thread with a large stack, as start-up needs.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "app/context_builder.h"

namespace quorvel {

inline constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;

struct ContextThreadFailure {
  enum class Kind { thread_not_started, builder_failed } kind;
  std::string message;   // the line start-up prints
  std::string detail{};  // the builder's own error, empty when it threw or never ran
};

// Starts the thread, waits for it and hands back the context it built. `stack_bytes` is fixed
// in the product; tests pass an impossible size to see the start failure.
std::expected<AppContext, ContextThreadFailure> build_context_on_thread(const ContextBuilder& builder,
                                                                        AssetTable assets,
                                                                        std::size_t stack_bytes = context_stack_bytes);

}  // namespace quorvel

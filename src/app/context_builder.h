// Building the application context: the fixed identity, window "main", package information,
// icon, page grants and the page files handed in by start-up.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "shell/app_context.h"

namespace quorvel {

// A fixed text of the configuration that does not read; ends the context build.
struct ContextBuildError {
  std::string message;
};

// The configuration's texts that the builder must read.
struct ContextTexts {
  std::string_view version = QUORVEL_VERSION;
};

using ContextResult = std::expected<AppContext, ContextBuildError>;

// Start-up's builder.
using ContextBuilder = std::function<ContextResult(AssetTable)>;

ContextResult build_app_context(AssetTable assets);
ContextResult build_app_context_from(const ContextTexts& texts, AssetTable assets);

}  // namespace quorvel

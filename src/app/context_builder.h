// Building the application context: the fixed identity, window "main", package information,
// icon, page grants and the page files handed in by start-up.
#pragma once

#include <functional>
#include <stdexcept>
#include <string_view>

#include "shell/app_context.h"

namespace quorvel {

// A fixed text of the configuration that does not read; ends the context build.
class ContextBuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The configuration's texts that the builder must read.
struct ContextTexts {
  std::string_view version = QUORVEL_VERSION;
};

// Start-up's builder; throws ContextBuildError (or anything else) when the build fails.
using ContextBuilder = std::function<AppContext(AssetTable)>;

AppContext build_app_context(AssetTable assets);
AppContext build_app_context_from(const ContextTexts& texts, AssetTable assets);

}  // namespace quorvel

// The program's fixed configuration, assembled into the application context.
#include "app/context_builder.h"

#include <fmt/format.h>

#include "app/default_icon.h"
#include "app/semver.h"
#include "shell/permissions.h"

namespace quorvel {
namespace {

// The window is labelled "main", opens index.html at 1200 × 800 and cannot be shrunk below 900 ×
// 600.
WindowConfig main_window() {
  WindowConfig w;
  w.label = "main";
  w.page = "index.html";
  w.title = "Quorvel";
  w.width = 1200;
  w.height = 800;
  w.min_width = 900;
  w.min_height = 600;
  return w;  // every other setting keeps its default (see WindowConfig)
}

}  // namespace

// The default ContextTexts carries QUORVEL_VERSION, so the built-in version text is checked at
// every start.
ContextResult build_app_context(AssetTable assets) { return build_app_context_from(ContextTexts{}, std::move(assets)); }

ContextResult build_app_context_from(const ContextTexts& texts, AssetTable assets) {
  // The version is read before any field is set. For "1.2", the build fails with: invalid version
  // "1.2": "1.2" is not MAJOR.MINOR.PATCH.
  auto version = parse_semver(texts.version);
  if (!version)
    return std::unexpected(
        ContextBuildError{fmt::format("invalid version \"{}\": {}", texts.version, version.error())});

  AppContext c;
  c.config.product_name = "Quorvel";
  // The config keeps the text exactly as given, while the package holds the parsed SemVer.
  c.config.version = std::string(texts.version);
  c.config.identifier = "com.dorvik.quorvel";
  c.config.windows = {main_window()};
  c.config.frontend_dist = "../dist";
  c.config.icons = {"icons/icon.ico"};
  c.config.webview_install = WebviewInstallMode::download_bootstrapper;
  c.config.webview_install_silent = true;

  c.package.name = "Quorvel";
  c.package.version = std::move(*version);
  c.package.package_name = "quorvel";

  c.icon = default_window_icon();
  c.allowed_commands = allowed_plugin_commands();
  c.assets = std::move(assets);
  return c;
}

}  // namespace quorvel

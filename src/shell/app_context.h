// The application context: everything the shell must know before it opens a window (identity,
// the window "main", package information, the window icon, the page grants and the page files).
// Built once at start-up and only read afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/asset_table.h"

namespace quorvel {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // pre-release tag, empty when none
  std::string build;  // build metadata, empty when none
  bool operator==(const SemVer&) const = default;
};

struct WindowConfig {
  std::string label;
  std::string page;  // path inside the page files, without the leading "/"
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::optional<int> max_width{};
  std::optional<int> max_height{};
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool transparent = false;
  bool shadow = true;
  bool drag_drop = true;
  bool zoom_hotkeys = false;
};

// How the Windows build finds its web view; kept so that the configuration is whole. This
// program keeps the default, which sets no environment variable.
enum class WebviewInstallMode { download_bootstrapper, fixed_runtime };

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows{};
  std::string frontend_dist;            // the page's build output, relative to the configuration
  std::vector<std::string> icons{};     // installer icon files
  WebviewInstallMode webview_install = WebviewInstallMode::download_bootstrapper;
  bool webview_install_silent = true;
  std::optional<std::string> content_security_policy{};  // none: the page is served without one
};

struct PackageInfo {
  std::string name;  // product name
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// 8-bit RGBA rows, top row first.
struct WindowIcon {
  std::span<const unsigned char> rgba;
  unsigned width = 0;
  unsigned height = 0;
};

struct AppContext {
  AppConfig config;
  PackageInfo package;
  WindowIcon icon;
  std::span<const std::string_view> allowed_commands;  // what check_permission grants
  AssetTable assets;
};

// The configured window of that label, or null.
inline const WindowConfig* find_window(const AppContext& context, std::string_view label) {
  for (const auto& w : context.config.windows)
    if (w.label == label) return &w;
  return nullptr;
}

}  // namespace quorvel

// The page files embedded in the executable: request path to Brotli bytes and content type,
// with the script's content-security hash.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

struct EmbeddedAsset {
  std::string_view path;          // "/index.html", "/assets/index-<hash>.js", ...
  std::string_view content_type;  // "text/html", "text/javascript", "text/css"
  std::span<const unsigned char> brotli;
};

struct AssetTable {
  std::span<const EmbeddedAsset> files;
  std::string_view script_csp_hash;  // "'sha256-<base64>'"; empty when no script is embedded
  std::map<std::string, std::string> page_hashes{};  // per-page hashes: always empty here
};

struct ServedAsset {
  std::string content_type;
  std::string body;
};

// Looks the request path up exactly and decompresses it; none when absent or undecodable.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view path);

}  // namespace quorvel

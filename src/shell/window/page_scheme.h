// The custom URI scheme from which the window loads the embedded page.
#pragma once

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "shell/asset_table.h"

namespace quorvel {

inline constexpr const char* page_scheme = "quorvel";
// Everything the page loads comes from this origin.
inline constexpr std::string_view page_origin = "quorvel://localhost";

// "quorvel://localhost/<page>"
std::string page_url(std::string_view page);
// True when `uri` lies on the page's own origin.
bool is_page_uri(std::string_view uri);

// Serves `assets` (which must outlive the context) under the scheme, decompressed with their
// content types and no content-security policy; anything else is answered 404.
void register_page_scheme(WebKitWebContext* context, const AssetTable& assets);

}  // namespace quorvel

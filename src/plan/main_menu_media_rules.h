// Which files of the front-end's own media a trimmed build keeps: start-up clips, sounds and
// images of Media/Frontend; general sounds, letters and transitions of Media/Main Menu with the
// theme, video and wheel image of each selected wheel. True means: leave the file out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plan/main_menu_list.h"

namespace quorvel {

using Components = std::vector<std::string>;

bool excluded_from_frontend_min(const Components& components);
bool excluded_from_main_menu_min(const Components& components, const NameSet& lowercase_checked);

// The name before its last "." (the whole name without one, or when the only "." leads),
// ASCII-lowercased; empty for "", "." and "..".
std::string lower_file_stem(std::string_view name);
// Whether the name ends, ignoring ASCII case, with "." and one of the extensions.
bool has_extension_in(std::string_view name, const std::vector<std::string_view>& extensions);

inline const std::vector<std::string_view> video_extensions{"flv", "mp4", "m4v", "wmv", "avi"};
inline const std::vector<std::string_view> image_extensions{"png", "jpg", "gif"};
inline const std::vector<std::string_view> theme_extensions{"zip"};

}  // namespace quorvel

// Which entries of a wheel's media folder belong to the minimal set that the front-end reads
// at run time, judged by the components of the entry's path below Media\<wheel>.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "velarro/artwork_name.h"

namespace quorvel::velarro {

// True when the entry is left out of the minimal set. components[0] is the category (or the
// name of a file lying directly in the media folder); the last is the entry's own name.
bool excluded_from_min(std::span<const std::string> components, const ArtworkSet& artwork);
bool excluded_from_min(std::span<const std::string_view> components, const ArtworkSet& artwork);

// One of video, sound, genre, themes, images, videos, pointer, special a, special b,
// backgrounds (ASCII case-insensitive).
bool is_known_media_category(std::string_view name);

// True when `name` equals one of `names` ASCII case-insensitively.
bool contains_ignore_case(std::span<const std::string_view> names, std::string_view name);

}  // namespace quorvel::velarro

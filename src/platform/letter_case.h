// Letter case as a drive that ignores it sees names (FAT32, exFAT, NTFS sticks): two names are
// one file there when their folded forms are equal.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// Each character's simple case folding (one character for one, as those file systems compare
// names); bytes that are no valid UTF-8 stay as they are, so they never merge with others.
std::string fold_letter_case(std::string_view text);

}  // namespace quorvel

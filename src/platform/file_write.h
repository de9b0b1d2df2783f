// Writing the whole of a text to an open descriptor, however the system splits the write.
#pragma once

#include <string_view>

namespace quorvel {

// Writes all of `data` to `fd`, again after an interruption or a short write. 0 or the errno
// of the write that failed (EIO for one that took nothing).
[[nodiscard]] int write_all(int fd, std::string_view data);

}  // namespace quorvel

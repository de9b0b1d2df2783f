// The process's limit on open files. Desktop sessions usually start programs with a soft limit
// of 1,024 while the hard limit allows far more; a copy job of many small files and the
// loopback host's connections need more than the soft one at times.
#pragma once

#include <cstdint>
#include <expected>
#include <system_error>

namespace quorvel {

struct OpenFileLimit {
  std::uint64_t soft = 0;
  std::uint64_t hard = 0;  // RLIM_INFINITY stands as the largest value
};

// The limit in force now.
[[nodiscard]] std::expected<OpenFileLimit, std::error_code> open_file_limit();

// Raises the soft limit to the hard one; the limit in force afterwards. A hard limit beyond
// what the kernel takes for one process (nr_open) raises the soft one to that instead.
[[nodiscard]] std::expected<OpenFileLimit, std::error_code> raise_open_file_limit();

}  // namespace quorvel

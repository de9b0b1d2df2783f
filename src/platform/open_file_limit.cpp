// getrlimit / setrlimit of RLIMIT_NOFILE.
#include "platform/open_file_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <fstream>

namespace quorvel {
namespace {

std::unexpected<std::error_code> last_error() { return std::unexpected(std::error_code(errno, std::generic_category())); }

// The most descriptors the kernel lets one process have; 0 when it cannot be read.
std::uint64_t kernel_ceiling() {
  std::ifstream in("/proc/sys/fs/nr_open");
  std::uint64_t n = 0;
  return in >> n ? n : 0;
}

}  // namespace

std::expected<OpenFileLimit, std::error_code> open_file_limit() {
  struct rlimit rl {};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return last_error();
  return OpenFileLimit{.soft = rl.rlim_cur, .hard = rl.rlim_max};
}

std::expected<OpenFileLimit, std::error_code> raise_open_file_limit() {
  struct rlimit rl {};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return last_error();
  if (rl.rlim_cur == rl.rlim_max) return OpenFileLimit{.soft = rl.rlim_cur, .hard = rl.rlim_max};
  struct rlimit want = rl;
  want.rlim_cur = rl.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &want) != 0) {
    // An unlimited hard limit is refused as a soft one; the kernel's ceiling is the most it takes.
    const std::uint64_t ceiling = kernel_ceiling();
    if (errno != EPERM || ceiling == 0 || ceiling <= rl.rlim_cur) return last_error();
    want.rlim_cur = static_cast<rlim_t>(ceiling);
    if (::setrlimit(RLIMIT_NOFILE, &want) != 0) return last_error();
  }
  return open_file_limit();
}

}  // namespace quorvel

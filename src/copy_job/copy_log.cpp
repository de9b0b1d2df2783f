// A log's name reserved by an exclusive create, then the whole text put in place over it.
#include "copy_job/copy_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>

#include "fs/held_folder.h"
#include "fs/replace_file.h"

namespace quorvel {
namespace {

constexpr unsigned max_log_names = 1000;

}  // namespace

std::shared_ptr<const HeldFolder> log_folder(const std::shared_ptr<const HeldFolder>& held,
                                             const DeviceRoot& destination) {
  if (!held || !root_answers(destination)) return nullptr;
  if (held->attached()) return held;
  // A handle no longer attached is replaced by the folder opened again from it; a failed reopen
  // gives none, so no log is written.
  auto again = HeldFolder::reopen(*held, false);
  return again ? *again : nullptr;
}

std::string numbered_log_name(std::string_view name, unsigned n) {
  if (n <= 1) return std::string(name);
  const auto dot = name.rfind('.');
  // A dot at position 0 is not taken as an extension: "Quorvel-17.log" with n=3 gives
  // "Quorvel-17-3.log", while ".log" gives ".log-3" and "notes" gives "notes-3".
  if (dot == std::string_view::npos || dot == 0) return fmt::format("{}-{}", name, n);
  return fmt::format("{}-{}{}", name.substr(0, dot), n, name.substr(dot));
}

std::expected<std::string, FsError> write_new_log(const HeldFolder& folder, std::string_view name,
                                                  const TextPieces& text) {
  for (unsigned n = 1; n <= max_log_names; ++n) {
    std::string candidate = numbered_log_name(name, n);
    // O_EXCL makes taking the name and checking it one step, failing with EEXIST when the name
    // exists; O_NOFOLLOW refuses a link there. The empty file is closed at once and filled by
    // rewrite_log.
    const int fd = ::openat(folder.fd(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(fs_error_from_errno(errno));
    }
    ::close(fd);
    if (auto written = rewrite_log(folder, candidate, text); !written) {
      ::unlinkat(folder.fd(), candidate.c_str(), 0);  // no empty log left behind
      return std::unexpected(written.error());
    }
    return candidate;
  }
  // When all 1000 names are taken, the result is reported as EEXIST.
  return std::unexpected(fs_error_from_errno(EEXIST));
}

std::expected<void, FsError> rewrite_log(const HeldFolder& folder, std::string_view name, const TextPieces& text) {
  return replace_with_pieces(folder.path() / std::string(name), text, &folder);
}

}  // namespace quorvel

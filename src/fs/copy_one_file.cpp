// Same-length skip, else a complete copy put in place by rename.
#include "fs/copy_one_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fs/ensure_dir.h"
#include "fs/long_path.h"
#include "fs/replace_file.h"

namespace quorvel {
namespace {

CopyFailed failed(int err) { return CopyFailed{fs_error_from_errno(err)}; }

// A folder counts with length 0 (as the Windows metadata reports it), so that it is never
// taken for a finished copy of a non-empty file.
std::uint64_t length_of(const struct stat& st) {
  return S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

CopyOutcome copy_one_file(const std::filesystem::path& src, const std::filesystem::path& dst) {
  const auto& wide_src = system_path(src);
  const auto& wide_dst = system_path(dst);

  struct stat src_st {};
  if (::stat(wide_src.c_str(), &src_st) != 0) return failed(errno);
  struct stat dst_st {};
  const bool had_dst = ::stat(wide_dst.c_str(), &dst_st) == 0;
  if (had_dst && length_of(dst_st) == length_of(src_st)) return CopySkipped{};

  if (dst.has_parent_path()) {
    if (auto made = ensure_dir(dst.parent_path()); !made) return CopyFailed{made.error()};
  }

  // Non-blocking open, so that a pipe standing where a file was planned cannot hang a worker.
  Fd in(::open(wide_src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (in.get() < 0) return failed(errno);
  struct stat open_st {};
  if (::fstat(in.get(), &open_st) != 0) return failed(errno);
  if (S_ISDIR(open_st.st_mode)) return failed(EISDIR);
  if (!S_ISREG(open_st.st_mode)) return failed(EINVAL);
  const int flags = ::fcntl(in.get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK);

  const std::uint64_t bytes = static_cast<std::uint64_t>(open_st.st_size);
  const struct timespec times[2] = {open_st.st_atim, open_st.st_mtim};
  if (auto copied = replace_with_copy(in.get(), wide_dst, open_st.st_mode, times); !copied)
    return CopyFailed{copied.error()};
  if (had_dst) return CopyReplaced{bytes};
  return CopyCopied{bytes};
}

}  // namespace quorvel

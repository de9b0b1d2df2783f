// Temporary sibling named from the destination, fast in-kernel data copy, rename into place.
#include "fs/replace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

#include "fs/folder_handle.h"
#include "fs/held_folder.h"
#include "fs/write_back.h"
#include "platform/file_write.h"

namespace quorvel {
namespace {

constexpr std::string_view temp_prefix = ".qv-";

// FNV-1a, 64 bits; two different bases give 128 bits, plenty for the names of one folder.
std::uint64_t fnv1a(std::string_view text, std::uint64_t hash) {
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// Errors that only say this way of copying is not offered for these two files.
bool not_offered(int err) { return err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP || err == EBADF; }

struct Progress {
  std::uint64_t done = 0;
  std::uint64_t length;
  const DataCopy& how;
  int out;
  std::size_t next() const { return static_cast<std::size_t>(std::min<std::uint64_t>(length - done, how.piece)); }
  // The piece just written: its write-back started, then the cancel looked at. 0 or the errno.
  int add(ssize_t n) {
    const std::uint64_t at = done;
    done += static_cast<std::uint64_t>(n);
    if (how.after_piece) how.after_piece(done);
    // A small file is left to the landing's flush: its write-back started alone would be a
    // request to the drive per file, where a landing writes many small files back at once.
    if (how.write_back && length >= write_back_least)
      if (int e = how.write_back->written(out, at, static_cast<std::uint64_t>(n))) return e;
    if (how.cancel && how.cancel->load() && done < length) return ECANCELED;
    return 0;
  }
};

int copy_by_read(int in, int out, Progress& p) {
  static thread_local std::string buffer(std::size_t{1} << 20, '\0');
  while (p.done < p.length) {
    ssize_t n = ::read(in, buffer.data(), std::min(buffer.size(), p.next()));
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (int e = write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return e;
    if (int e = p.add(n)) return e;
  }
  return 0;
}

std::unexpected<FsError> failure(int err) { return std::unexpected(fs_error_from_errno(err)); }

// A borrowed handle (the job's held folder) is duplicated, so that a temporary kept open past
// its copy never outlives the folder handle it was made in.
std::shared_ptr<const Fd> own_folder(std::shared_ptr<const Fd> folder) {
  if (!folder || !folder->ok() || folder->owned()) return folder;
  return std::make_shared<const Fd>(::fcntl(folder->get(), F_DUPFD_CLOEXEC, 0));
}

}  // namespace

std::string temp_name_for(std::string_view name, unsigned form) {
  const std::string prefix = form == 0 ? std::string(temp_prefix) : fmt::format(".qv{}-", form + 1);
  if (prefix.size() + name.size() <= NAME_MAX) return prefix + std::string(name);
  return fmt::format("{}{:016x}{:016x}", prefix, fnv1a(name, 0xcbf29ce484222325ULL),
                     fnv1a(name, 0x84222325cbf29ce4ULL));
}

TempFile::TempFile(Fd folder, std::string_view name, mode_t mode, unsigned form)
    : TempFile(std::make_shared<const Fd>(std::move(folder)), name, mode, form) {}

TempFile::TempFile(std::shared_ptr<const Fd> folder, std::string_view name, mode_t mode, unsigned form)
    : folder_(own_folder(std::move(folder))), name_(name), temp_(temp_name_for(name, form)) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
  const int at = this->folder();
  fd_ = ::openat(at, temp_.c_str(), flags, mode);
  if (fd_ < 0 && errno == EEXIST) {
    // What an interrupted run left (of any mode): this file's own temporary, made anew.
    if (::unlinkat(at, temp_.c_str(), 0) == 0 || errno == ENOENT) fd_ = ::openat(at, temp_.c_str(), flags, mode);
  }
  if (fd_ < 0) err_ = errno;
  created_ = fd_ >= 0;
}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
  if (created_ && !committed_) ::unlinkat(folder(), temp_.c_str(), 0);
}

int sync_all(int fd) {
  return write_back_call([&] { return ::fsync(fd); });
}

int sync_folder(int folder) {
  // Folder handles are path-only, which cannot be synced; the folder is opened for reading.
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int e = sync_all(fd);
  ::close(fd);
  return e;
}

int TempFile::flush_data() const {
  return write_back_call([&] { return ::fdatasync(fd_); });
}

int TempFile::rename_into_place() {
  if (::renameat(folder(), temp_.c_str(), folder(), name_.c_str()) != 0) return errno;
  committed_ = true;
  return 0;
}

int TempFile::commit() {
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return errno;
  return rename_into_place();
}

std::expected<PendingFile, int> TempFile::close_pending(std::uint64_t bytes, bool replaces) {
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return std::unexpected(errno);
  committed_ = true;  // it is the landing's now
  return PendingFile{.folder = folder_,
                     .temp = temp_,
                     .name = name_,
                     .bytes = bytes,
                     .replaces = replaces};
}

int TempFile::commit_durably() {
  if (int e = flush_data()) return e;
  if (int e = rename_into_place()) return e;
  if (int e = sync_all(fd_)) return e;
  if (int e = sync_folder(folder())) return e;
  const int fd = std::exchange(fd_, -1);
  return ::close(fd) != 0 ? errno : 0;
}

// Copies from the current offset of `in`: copy_file_range, else sendfile, else read and write.
// The fallbacks start only when nothing was copied yet.
int copy_data(int in, int out, std::uint64_t length, const DataCopy& how) {
  Progress p{0, length, how, out};
  using Call = ssize_t (*)(int in, int out, std::size_t count);
  constexpr Call kernel_copies[] = {
      [](int i, int o, std::size_t count) { return ::copy_file_range(i, nullptr, o, nullptr, count, 0); },
      [](int i, int o, std::size_t count) { return ::sendfile(o, i, nullptr, count); },
  };
  for (const Call call : kernel_copies) {
    while (p.done < p.length) {
      const ssize_t n = call(in, out, p.next());
      if (n == 0) return 0;
      if (n > 0) {
        if (int e = p.add(n)) return e;
        continue;
      }
      if (errno == EINTR) continue;
      if (p.done > 0 || !not_offered(errno)) return errno;
      break;  // this call is not offered for these files: the next one
    }
  }
  return copy_by_read(in, out, p);
}

TextPieces whole_text(std::string_view text) {
  return [text](const std::function<void(std::string_view)>& put) { put(text); };
}

std::expected<void, FsError> replace_with_text(const std::filesystem::path& dst, std::string_view contents,
                                               const HeldFolder* held, Commit commit) {
  return replace_with_pieces(dst, whole_text(contents), held, commit);
}

std::expected<void, FsError> replace_with_pieces(const std::filesystem::path& dst, const TextPieces& contents,
                                                 const HeldFolder* held, Commit commit) {
  const DestPlace at = dest_place(dst, held);
  auto [folder_rel, name] = split_last_name(at.rel);
  if (name.empty()) return failure(EISDIR);
  Fd folder;
  if (int e = open_folder_below(at.base, folder_rel, false, folder, at.links)) return failure(e);
  TempFile temp(std::move(folder), name, 0666);
  if (temp.fd() < 0) return failure(temp.open_error());
  int written = 0;  // the first failed write's errno; the pieces after it are passed over
  contents([&](std::string_view piece) {
    if (!written) written = write_all(temp.fd(), piece);
  });
  if (written) return failure(written);
  if (held && at.base == held->fd() && !held->attached()) return std::unexpected(detached_error());
  if (int e = commit == Commit::durable ? temp.commit_durably() : temp.commit()) return failure(e);
  return {};
}

}  // namespace quorvel

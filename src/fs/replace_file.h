// Writing a whole file in place of another: data into a hidden sibling, then one rename, so
// that readers and reruns only ever see the old file or the complete new one.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "fs/folder_handle.h"
#include "fs/pending_file.h"
#include "platform/fs_error.h"

namespace quorvel {

class HeldFolder;

// The hidden sibling's name for a file named `name`: ".qv-" and the name, or, when that would
// pass the system's limit on a name, ".qv-" and a fixed-length hash of it. One name per
// destination file, so that the next copy of a file writes over what an interrupted one left.
// A plan that also writes a file of that very name in the folder takes another `form`
// (".qv2-", ".qv3-", ...), so that the temporary never stands in for a planned file.
std::string temp_name_for(std::string_view name, unsigned form = 0);

// The sibling, created in the open folder `folder` (over a leftover of an earlier run) and
// removed again unless it was put in place. It keeps its own handle of the folder, or shares
// one (the files of one folder share its handle while they wait for a landing).
class TempFile {
 public:
  TempFile(std::shared_ptr<const Fd> folder, std::string_view name, mode_t mode, unsigned form = 0);
  TempFile(Fd folder, std::string_view name, mode_t mode, unsigned form = 0);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  int folder() const { return folder_ && folder_->ok() ? folder_->get() : AT_FDCWD; }
  int open_error() const { return err_; }

  // Writes its data back to the drive (fdatasync). 0 or the errno.
  [[nodiscard]] int flush_data() const;
  // Renames it over `name`; the file stays open. 0 or the errno.
  [[nodiscard]] int rename_into_place();
  // Closes the file (reporting late write errors) and renames it over `name`. 0 or the errno.
  [[nodiscard]] int commit();
  // Closes the file (reporting late write errors) and leaves it at its temporary name for a
  // landing to put in place; its folder's handle goes with it. The errno when the close failed,
  // and the temporary is then removed.
  [[nodiscard]] std::expected<PendingFile, int> close_pending(std::uint64_t bytes, bool replaces);
  // Puts it in place for good: the data flushed, the rename, then the new name written back
  // (the file and its folder synced), so that the name never reaches the drive before the data.
  [[nodiscard]] int commit_durably();

 private:
  std::shared_ptr<const Fd> folder_;
  std::string name_;
  std::string temp_;
  int fd_ = -1;
  int err_ = 0;
  bool created_ = false;
  bool committed_ = false;
};

// fsync of an open file, retried when interrupted. 0 or the errno.
[[nodiscard]] int sync_all(int fd);
// fsync of the folder of the handle `folder` (path-only handles too). 0 or the errno.
[[nodiscard]] int sync_folder(int folder);

// The permission bits a copy gets from its source's mode: all but set-user-ID and set-group-ID,
// since the copy belongs to whoever runs the job, not to the source's owner (as `cp` does).
constexpr unsigned copy_mode(unsigned source_mode) { return source_mode & 01777; }

class WriteBack;

// How the data of a copy moves: in pieces of at most `piece` bytes, `after_piece` (when set)
// told the bytes done after each (tests use it to change a source in the middle of a copy);
// each piece's write-back started through `write_back` when given (for a file of at least
// `write_back_least`; a smaller one is left to the caller's flush); and no further piece once
// `cancel` is raised (the copy then fails with ECANCELED): a long copy onto a slow drive ends
// soon after a cancel, while a file of one piece is always finished.
struct DataCopy {
  std::size_t piece = std::size_t{64} << 20;
  std::function<void(std::uint64_t done)> after_piece;
  WriteBack* write_back = nullptr;
  const std::atomic<bool>* cancel = nullptr;
};

// Copies up to `length` bytes from the current offset of `in` to `out` (fewer when `in` ends
// first): copy_file_range, else sendfile, else read and write. 0 or the errno.
[[nodiscard]] int copy_data(int in, int out, std::uint64_t length, const DataCopy& how);

// How a whole file is put in place: by the rename alone, or for good (see commit_durably).
enum class Commit { plain, durable };

// Writes `contents` as the whole of `dst`, creating or replacing it (mode 0666 less umask).
// `dst`'s folder must exist. Below `held`, the file is made relative to its handle, and not put
// in place once the held folder's path no longer leads to it.
[[nodiscard]] std::expected<void, FsError> replace_with_text(const std::filesystem::path& dst, std::string_view contents,
                                               const HeldFolder* held = nullptr, Commit commit = Commit::plain);

// A text handed over in pieces: `pieces(put)` calls `put` with each piece in order, so that a
// long text need never stand whole in memory.
using TextPieces = std::function<void(const std::function<void(std::string_view)>& put)>;
TextPieces whole_text(std::string_view text);

// replace_with_text with the contents in pieces.
[[nodiscard]] std::expected<void, FsError> replace_with_pieces(const std::filesystem::path& dst, const TextPieces& contents,
                                                 const HeldFolder* held = nullptr, Commit commit = Commit::plain);

}  // namespace quorvel

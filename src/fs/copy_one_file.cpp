// Same-length skip, else a complete copy put in place by rename.
#include "fs/copy_one_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fs/folder_handle.h"
#include "fs/held_folder.h"
#include "fs/write_back.h"
#include "model/ignore_error.h"
#include "fs/replace_file.h"

namespace quorvel {
namespace {

CopyFailed copy_failed(int err) { return CopyFailed{fs_error_from_errno(err)}; }

// A folder counts with length 0 (as the Windows metadata reports it), so that it is never
// taken for a finished copy of a non-empty file.
std::uint64_t length_of(const struct stat& st) {
  return S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
}

bool same_version(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The metadata of the file `whole` below `base`, through `memo` when there is one.
int stat_file(FolderMemo* memo, int base, std::string_view whole, struct stat& st, Links links) {
  if (!memo) return stat_below(base, whole, st, links);
  auto [folder, name] = split_last_name(whole);
  return memo->stat_in(base, folder, name, st, links);
}

// Whether the destination's folder is one the job made, so that the name is missing unless the
// job put it there; the folder is then kept open in `memo`. Only for a copy that may be skipped:
// one made anew may find its own earlier copy at the name.
bool made_by_job(const CopyContext& ctx, FolderMemo* memo, const DestPlace& at, std::string_view folder_rel) {
  if (!ctx.fresh || !memo || !ctx.skip_same_size || folder_rel.empty()) return false;
  bool opened = false;
  if (memo->keep(at.base, folder_rel, at.links, opened) != 0) return false;
  if (opened) memo->fresh = ctx.fresh->contains(ctx.held, folder_rel);
  return memo->fresh;
}

// A complete file is skipped; a temporary of this job's own name beside it is what a copy cut
// short after its rename (or a power cut) left, and nothing would ever write over it again.
void remove_own_temporary(FolderMemo* memo, const DestPlace& at, std::string_view folder_rel, std::string_view name,
                          unsigned form) {
  const std::string temp = temp_name_for(name, form);
  if (memo && memo->folder_fd() >= 0) {
    ignore_error(::unlinkat(memo->folder_fd(), temp.c_str(), 0), "none there is the usual case");
    return;
  }
  Fd folder;
  if (open_folder_below(at.base, folder_rel, false, folder, at.links) == 0)
    ignore_error(::unlinkat(folder.ok() ? folder.get() : AT_FDCWD, temp.c_str(), 0), "none there is the usual case");
}

}  // namespace

CopyOutcome copy_one_file(const std::filesystem::path& src, const std::filesystem::path& dst, const CopyContext& ctx) {
  const DestPlace at = dest_place(dst, ctx.held);
  auto [folder_rel, name] = split_last_name(at.rel);
  if (name.empty()) return copy_failed(EISDIR);

  struct stat dst_st {};
  FolderMemo* dst_memo = ctx.memos ? &ctx.memos->destination : nullptr;
  const bool had_dst = !made_by_job(ctx, dst_memo, at, folder_rel) && stat_file(dst_memo, at.base, at.rel, dst_st, at.links) == 0;
  if (had_dst) {
    // A rerun decides from the two lengths alone, without opening the source.
    struct stat src_st {};
    if (int e = stat_file(ctx.memos ? &ctx.memos->source : nullptr, AT_FDCWD, src.native(), src_st, Links::follow))
      return copy_failed(e);
    if (ctx.skip_same_size && length_of(dst_st) == length_of(src_st)) {
      remove_own_temporary(dst_memo, at, folder_rel, name, ctx.temp_form);
      return CopySkipped{};
    }
  }

  // Non-blocking open, so that a pipe standing where a file was planned cannot hang a worker;
  // the flag changes nothing for a regular file.
  Fd in;
  if (int e = open_below(AT_FDCWD, src.native(), O_RDONLY | O_NONBLOCK, 0, in)) return copy_failed(e);
  struct stat start {};
  if (::fstat(in.get(), &start) != 0) return copy_failed(errno);
  if (S_ISDIR(start.st_mode)) return copy_failed(EISDIR);
  if (!S_ISREG(start.st_mode)) return copy_failed(EINVAL);

  // The folder the look above kept open is this file's: its handle is shared, not opened again.
  std::shared_ptr<const Fd> folder = dst_memo ? dst_memo->folder() : nullptr;
  if (!folder) {
    const bool missing = dst_memo && dst_memo->open_error() == ENOENT;
    Fd opened;
    if (int e = open_folder_below(at.base, folder_rel, true, opened, at.links)) return copy_failed(e);
    // It was missing a moment ago, so the job made it (or another of its workers did).
    if (ctx.fresh && missing && !folder_rel.empty()) ctx.fresh->made(ctx.held, folder_rel);
    folder = std::make_shared<const Fd>(std::move(opened));
  }
  auto temp = std::make_unique<TempFile>(std::move(folder), name, 0600, ctx.temp_form);
  if (temp->fd() < 0) return copy_failed(temp->open_error());
  const std::uint64_t bytes = static_cast<std::uint64_t>(start.st_size);
  const DataCopy& how = ctx.data;
  // A temporary that is not handed over is closed here: its pieces are forgotten first.
  struct Forget {
    WriteBack* write_back;
    const std::unique_ptr<TempFile>& temp;
    ~Forget() {
      if (write_back && temp && temp->fd() >= 0) write_back->forget(temp->fd());
    }
  } forget{how.write_back, temp};
  if (int e = copy_data(in.get(), temp->fd(), bytes, how))
    return CopyFailed{fs_error_from_errno(e), how.write_back && how.write_back->take_failure()};

  // Checked on the same open file: a source cut short or rewritten in the meantime gives a copy
  // of neither version, which must not land (a rerun would skip it for its length).
  struct stat end {};
  if (::fstat(in.get(), &end) != 0) return copy_failed(errno);
  if (!same_version(start, end)) return CopyFailed{source_changed_error()};

  // The mode and times are carried over where the destination's file system keeps them; one
  // that cannot (FAT drives) still gets the data.
  ignore_error(::fchmod(temp->fd(), copy_mode(start.st_mode)), "a FAT drive keeps no mode");
  const struct timespec times[2] = {start.st_atim, start.st_mtim};
  ignore_error(::futimens(temp->fd(), times), "a drive that keeps no times still gets the data");
  if (ctx.hold) {
    // The held folder's place is looked at once more when the file lands.
    const bool finished = how.write_back && bytes > how.piece;
    if (finished)
      if (int e = how.write_back->finish(temp->fd())) return CopyFailed{fs_error_from_errno(e), true};
    if (how.write_back) how.write_back->forget(temp->fd());
    auto pending = temp->close_pending(bytes, had_dst);
    if (!pending) return CopyFailed{fs_error_from_errno(pending.error()), true};
    pending->written_back = finished;
    return CopyHeld{std::move(*pending)};
  }
  // A drive unmounted meanwhile still takes the data through the handle, but nobody will see it.
  if (ctx.held && at.base == ctx.held->fd() && !ctx.held->attached()) return CopyFailed{detached_error()};
  // Its flushes may report a failed write-back of any file: a failure is not this file's alone.
  auto commit = [&] { return temp->commit_durably(); };
  if (int e = ctx.gate ? ctx.gate->run(commit) : commit()) return CopyFailed{fs_error_from_errno(e), true};
  if (had_dst) return CopyReplaced{bytes};
  return CopyCopied{bytes};
}

}  // namespace quorvel

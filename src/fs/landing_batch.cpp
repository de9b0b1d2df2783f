// One syncfs before the renames and one after, on a handle opened before the batch's data was
// written (so that it reports every write-back error since); on FUSE, whose syncfs does not reach
// the driver, a sync of each file instead.
#include "fs/landing_batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "fs/held_folder.h"

namespace quorvel {
namespace {

constexpr long fuse_magic = 0x65735546;

int sync_file_system(int fd) {
  return write_back_call([&] { return ::syncfs(fd); });
}

}  // namespace

void LandingBatch::watch(int folder) {
  if (watched_.ok()) return;
  watched_ = Fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct statfs st {};
  whole_drive_ = watched_.ok() && ::fstatfs(watched_.get(), &st) == 0 && st.f_type != fuse_magic;
}

void LandingBatch::hold(std::unique_ptr<TempFile> temp, std::uint64_t bytes, std::size_t tag) {
  if (held_.empty()) first_held_ = std::chrono::steady_clock::now();
  held_bytes_ += bytes;
  held_.push_back({std::move(temp), bytes, tag});
}

bool LandingBatch::full() const {
  if (held_.empty()) return false;
  return held_bytes_ >= limits_.bytes || held_.size() >= limits_.files ||
         std::chrono::steady_clock::now() - first_held_ >= limits_.age;
}

void LandingBatch::clear() {
  for (const Held& h : held_) write_back_.forget(h.temp->fd());
  held_.clear();  // the temporaries not renamed are removed
  held_bytes_ = 0;
}

std::vector<LandingBatch::Landed> LandingBatch::all_failed(int error) {
  std::vector<Landed> out;
  out.reserve(held_.size());
  for (const Held& h : held_) out.push_back({h.tag, h.bytes, error});
  clear();
  return out;
}

int LandingBatch::write_back_all() {
  if (whole_drive_ && watched_.ok()) return sync_file_system(watched_.get());
  for (const Held& h : held_)
    if (int e = h.temp->flush_data()) return e;
  return 0;
}

int LandingBatch::write_back_names(const std::vector<int>& folders, int last_renamed) {
  if (whole_drive_ && watched_.ok()) return sync_file_system(watched_.get());
  // A driver that keeps its folders in memory (FUSE) writes everything back on a file's sync.
  if (last_renamed >= 0)
    if (int e = sync_all(last_renamed)) return e;
  for (int folder : folders)
    if (int e = sync_folder(folder)) return e;
  return 0;
}

std::vector<LandingBatch::Landed> LandingBatch::land(const HeldFolder* held) {
  if (held_.empty()) return {};
  if (int e = write_back_all()) return all_failed(e);
  if (held && !held->attached()) return all_failed(detached_error().code.value());

  std::vector<Landed> out;
  out.reserve(held_.size());
  std::vector<std::pair<dev_t, ino_t>> seen;
  std::vector<int> folders;  // each folder renamed in, once
  int last_renamed = -1;
  for (Held& h : held_) {
    const int e = h.temp->rename_into_place();
    out.push_back({h.tag, h.bytes, e});
    if (e) continue;
    last_renamed = h.temp->fd();
    if (whole_drive_) continue;
    struct stat st {};
    if (::fstat(h.temp->folder(), &st) != 0) continue;
    if (std::find(seen.begin(), seen.end(), std::pair{st.st_dev, st.st_ino}) != seen.end()) continue;
    seen.emplace_back(st.st_dev, st.st_ino);
    folders.push_back(h.temp->folder());
  }
  if (int e = write_back_names(folders, last_renamed))
    for (Landed& l : out)
      if (!l.error) l.error = e;
  clear();
  return out;
}

std::vector<std::size_t> LandingBatch::abandon() {
  std::vector<std::size_t> tags;
  tags.reserve(held_.size());
  for (const Held& h : held_) tags.push_back(h.tag);
  clear();
  return tags;
}

}  // namespace quorvel

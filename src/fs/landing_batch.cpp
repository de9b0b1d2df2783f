// Flush, rename, and the names written back: the folders synced once each.
#include "fs/landing_batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "fs/held_folder.h"

namespace quorvel {

void LandingBatch::hold(std::unique_ptr<TempFile> temp, std::uint64_t bytes, std::size_t tag) {
  held_bytes_ += bytes;
  held_.push_back({std::move(temp), bytes, tag});
}

std::vector<LandingBatch::Landed> LandingBatch::all_failed(int error) {
  std::vector<Landed> out;
  out.reserve(held_.size());
  for (const Held& h : held_) {
    write_back_.forget(h.temp->fd());
    out.push_back({h.tag, h.bytes, error});
  }
  held_.clear();  // the temporaries are removed
  held_bytes_ = 0;
  return out;
}

std::vector<LandingBatch::Landed> LandingBatch::land(const HeldFolder* held) {
  for (const Held& h : held_)
    if (int e = h.temp->flush_data()) return all_failed(e);
  if (held && !held->attached()) return all_failed(detached_error().code.value());

  std::vector<Landed> out;
  out.reserve(held_.size());
  // The folders renamed in, each synced once after the renames; one renamed file synced too,
  // since a driver that keeps its folders in memory (FUSE) writes everything back on a file's
  // sync alone.
  std::vector<std::pair<dev_t, ino_t>> seen;
  std::vector<int> folders;
  int last_renamed = -1;
  for (Held& h : held_) {
    write_back_.forget(h.temp->fd());
    const int e = h.temp->rename_into_place();
    out.push_back({h.tag, h.bytes, e});
    if (e) continue;
    last_renamed = h.temp->fd();
    struct stat st {};
    if (::fstat(h.temp->folder(), &st) != 0) continue;
    if (std::find(seen.begin(), seen.end(), std::pair{st.st_dev, st.st_ino}) != seen.end()) continue;
    seen.emplace_back(st.st_dev, st.st_ino);
    folders.push_back(h.temp->folder());
  }
  int synced = last_renamed >= 0 ? sync_all(last_renamed) : 0;
  for (int folder : folders)
    if (!synced) synced = sync_folder(folder);
  if (synced)
    for (Landed& l : out)
      if (!l.error) l.error = synced;
  held_.clear();
  held_bytes_ = 0;
  return out;
}

std::vector<std::size_t> LandingBatch::abandon() {
  std::vector<std::size_t> tags;
  tags.reserve(held_.size());
  for (const Held& h : held_) {
    write_back_.forget(h.temp->fd());
    tags.push_back(h.tag);
  }
  held_.clear();
  held_bytes_ = 0;
  return tags;
}

}  // namespace quorvel

// What one listed entry of an open folder is, by the walk conventions: the kind comes from the
// listing without following links, and a regular file gets its length from one look.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstddef>
#include <cstdint>

namespace quorvel {

struct EntryLook {
  enum Kind { file, folder, link, other } kind = other;
  std::uint64_t size = 0;  // regular files only; 0 when the length cannot be read
};

// `d_type` is the listing's type of `name` in the folder `dir_fd`. Regular files, and entries
// the listing leaves unclassified, are looked at once without following links; an entry that
// then cannot be classified is `other`.
EntryLook look_at_entry(int dir_fd, const char* name, unsigned char d_type);

// Runs `look(i)` for i in [0, count); a large folder's entries are looked at in parallel.
template <class Look>
void look_at_each(std::size_t count, const Look& look) {
  constexpr std::size_t parallel_from = 256;
  if (count < parallel_from) {
    for (std::size_t i = 0; i < count; ++i) look(i);
    return;
  }
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 64), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) look(i);
  });
}

}  // namespace quorvel

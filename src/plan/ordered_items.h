// Plan items judged in parallel on the data-parallel pool and appended in plan order, so that
// planning a large tree costs a fraction of one thread's time and the plan stays the same.
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

#include "plan/plan_item.h"
#include "platform/work_pool.h"

namespace quorvel {

// The folders of files found below `src` and copied to the same places below `dst`: each text
// as the path operator joins a relative path onto it (a separator added unless the text is
// empty or ends in one).
std::shared_ptr<const PlanItem::Folders> walked_folders(const std::filesystem::path& src,
                                                        const std::filesystem::path& dst);

// Room for `more` items: exactly, unless that is less than doubling, so that many small folders
// planned one after another do not move the plan each time.
inline void reserve_more(Plan& plan, std::size_t more) {
  const std::size_t total = plan.size() + more;
  if (total > plan.capacity()) plan.reserve(std::max(total, 2 * plan.capacity()));
}

// Runs `kept(i)` for every i below n, on the pool in runs of `grain` indexes (it must be safe to
// run on several threads at once), then appends `make(i)` to `plan` on the calling thread, in
// index order, for each i kept: the rules run in parallel while the plan grows in place, with no
// second list of its items on the way.
template <class Kept, class Make>
void append_kept_in_order(Plan& plan, std::size_t n, std::size_t grain, const Kept& kept, const Make& make) {
  std::vector<unsigned char> keep(n);
  parallel_for_runs(n, grain, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) keep[i] = kept(i) ? 1 : 0;
  });
  reserve_more(plan, static_cast<std::size_t>(std::count(keep.begin(), keep.end(), 1)));
  for (std::size_t i = 0; i < n; ++i)
    if (keep[i]) plan.push_back(make(i));
}

}  // namespace quorvel

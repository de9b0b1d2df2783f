// Plan items formed in parallel on the data-parallel pool and appended in plan order, so that
// planning a large tree costs a fraction of one thread's time and the plan stays the same.
#pragma once

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <vector>

#include "plan/plan_item.h"

namespace quorvel {

// `base / rel` for the relative text of a walked file, built in one piece.
std::filesystem::path join_rel(const std::filesystem::path& base, std::string_view rel);

// Runs `make(i, items)` for every i below n, on the pool in runs of `grain` indexes, each run
// appending to its own list; then appends the lists to `plan` in index order. `make` must be
// safe to run on several threads at once.
template <class Make>
void append_in_order(Plan& plan, std::size_t n, std::size_t grain, const Make& make) {
  const std::size_t runs = (n + grain - 1) / grain;
  std::vector<Plan> parts(runs);
  tbb::parallel_for(std::size_t{0}, runs, [&](std::size_t run) {
    const std::size_t end = std::min(n, (run + 1) * grain);
    for (std::size_t i = run * grain; i < end; ++i) make(i, parts[run]);
  });
  std::size_t total = plan.size();
  for (const auto& part : parts) total += part.size();
  if (total > plan.capacity()) plan.reserve(std::max(total, 2 * plan.capacity()));
  for (auto& part : parts) std::move(part.begin(), part.end(), std::back_inserter(plan));
}

}  // namespace quorvel

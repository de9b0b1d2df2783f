// Sizing folders by the walk conventions, and the parallel subfolder walk that runs one job per
// subfolder on the process-wide data-parallel pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_group.h>

#include "fs/folder_listing.h"

namespace quorvel {

struct TreeTotals {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
};

// A subfolder handed to a walk job: its name as the parent's listing gave it (lossy text) and
// its full path.
struct Subfolder {
  std::string name;
  std::filesystem::path path;
};

struct SubfolderTotals {
  std::string name;
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  std::uint64_t filtered_bytes = 0;  // ROM walks: equal to bytes
  friend bool operator==(const SubfolderTotals&, const SubfolderTotals&) = default;
};

// Bytes and count of the regular files below `dir` at any depth; zeros when it is not a folder
// (links followed for that test only).
TreeTotals tree_totals(const std::filesystem::path& dir);
// The same for the subfolder `name` of an open folder (followed when it is a link).
TreeTotals tree_totals_at(const FolderHandle& parent, const std::string& name);
std::uint64_t folder_size(const std::filesystem::path& dir);

SubfolderTotals walk_rom_subfolder(const Subfolder& sub);

// Runs `job` on every subfolder in parallel and returns the results in input order; the caller
// waits for all of them. A subfolder is never split between jobs.
template <class Job>
std::vector<SubfolderTotals> parallel_subfolder_walk(const std::vector<Subfolder>& subs, const Job& job) {
  std::vector<SubfolderTotals> out(subs.size());
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, subs.size(), 1),
      [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) out[i] = job(subs[i]);
      },
      tbb::simple_partitioner());
  return out;
}

// The same, with `meanwhile` run on the calling thread while the jobs run on the pool.
template <class Job, class Meanwhile>
std::vector<SubfolderTotals> parallel_subfolder_walk(const std::vector<Subfolder>& subs, const Job& job,
                                                     Meanwhile&& meanwhile) {
  std::vector<SubfolderTotals> out(subs.size());
  tbb::task_group group;
  for (std::size_t i = 0; i < subs.size(); ++i) group.run([&, i] { out[i] = job(subs[i]); });
  try {
    meanwhile();
  } catch (...) {
    group.wait();
    throw;
  }
  group.wait();
  return out;
}

}  // namespace quorvel

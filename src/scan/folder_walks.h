// Sizing folders by the walk conventions, and the parallel subfolder walk that runs one job per
// subfolder on the process-wide data-parallel pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fs/drive_faults.h"
#include "fs/folder_listing.h"
#include "platform/work_pool.h"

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
// (links followed for that test only). A failure that may mean the drive went away is noted in
// `faults` (with `dir`) when given; the walk still skips what it cannot read.
TreeTotals tree_totals(const std::filesystem::path& dir, DriveFaults* faults = nullptr);
// The same for the subfolder `name` of an open folder (followed when it is a link).
TreeTotals tree_totals_at(const FolderHandle& parent, const std::string& name);
std::uint64_t folder_size(const std::filesystem::path& dir, DriveFaults* faults = nullptr);

SubfolderTotals walk_rom_subfolder(const Subfolder& sub);
// The same, a failure that may mean the drive went away noted in `faults`.
SubfolderTotals walk_rom_subfolder_noting(const Subfolder& sub, DriveFaults& faults);

// A walk's failures that may mean the drive went away, noted with the folder walked.
class FaultNoting {
 public:
  FaultNoting() = default;
  FaultNoting(DriveFaults* faults, const std::filesystem::path& folder) : faults_(faults), folder_(&folder) {}
  void operator()(int err) const {
    if (faults_) faults_->note(err, *folder_);
  }

 private:
  DriveFaults* faults_ = nullptr;
  const std::filesystem::path* folder_ = nullptr;
};

// Runs `job` on every subfolder in parallel and returns the results in input order; the caller
// waits for all of them. A subfolder is never split between jobs.
template <class Job>
std::vector<SubfolderTotals> parallel_subfolder_walk(const std::vector<Subfolder>& subs, const Job& job) {
  std::vector<SubfolderTotals> out(subs.size());
  parallel_for_each_index(subs.size(), [&](std::size_t i) { out[i] = job(subs[i]); });
  return out;
}

// The same, with `meanwhile` run on the calling thread while the jobs run on the pool.
template <class Job, class Meanwhile>
std::vector<SubfolderTotals> parallel_subfolder_walk(const std::vector<Subfolder>& subs, const Job& job,
                                                     Meanwhile&& meanwhile) {
  std::vector<SubfolderTotals> out(subs.size());
  TaskGroup group;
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

// The folders a copy job made itself below its destination: nothing stands in one that the job
// did not put there, so a name the job has not written there yet is missing and need not be
// looked up. In a fresh copy of a large folder each such lookup would wait for the folder's lock
// behind the other workers' creates and renames. A folder counts only under the destination
// handle it was made through: after the drive came back, none does.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace quorvel {

class HeldFolder;

class FreshFolders {
 public:
  // `rel` below `held` was just made by the job.
  void made(const HeldFolder* held, std::string_view rel);
  // Whether `rel` below `held` was made by the job.
  bool contains(const HeldFolder* held, std::string_view rel) const;

 private:
  mutable std::mutex lock_;
  const HeldFolder* held_ = nullptr;
  std::set<std::string, std::less<>> folders_;
};

}  // namespace quorvel

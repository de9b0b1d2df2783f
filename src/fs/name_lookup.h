// Names opened without being listed first, found as a drive that ignores letter case finds them
// (installations are made on Windows): the exact name first, in one system call; on a miss,
// name by name from a folder that exists, ".." applied to the text as Windows applies it, the
// exact entry before the one entry that matches under simple case folding. Every listing read
// for that, and every identity made, is kept for the lookup's life (one scan, one listing, one
// plan): the disk is taken as it stood when the lookup first looked.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/path_lookup.h"

namespace quorvel {

// What one name finds among a folder's entries.
struct NameMatch {
  enum Kind { none, exact, folded, ambiguous } kind = none;
  std::string name{};                     // exact, folded: the entry as listed
  std::vector<std::string> candidates{};  // ambiguous: the entries that match, in byte order
};

// One folder's entry names grouped by their folded form.
class FoldedNames {
 public:
  explicit FoldedNames(const std::vector<std::string>& names);
  // The exact entry wins; else the single entry whose folded form is the name's; two or more
  // such entries match nothing.
  NameMatch match(std::string_view name) const;

 private:
  std::unordered_map<std::string, std::vector<std::string>> by_fold_;
};

// A name left unresolved because several entries of its folder match it.
struct AmbiguousName {
  std::filesystem::path path;  // the name as asked for, ".." applied
  std::vector<std::string> candidates{};
  friend bool operator==(const AmbiguousName&, const AmbiguousName&) = default;
};

class NameLookup final : public PathLookup {
 public:
  std::optional<std::filesystem::path> find(const std::filesystem::path& p) const override;
  std::optional<std::filesystem::path> find_missing(const std::filesystem::path& p) const override;
  // The two, adding to `notes` every name left unresolved because several entries match it.
  std::optional<std::filesystem::path> find(const std::filesystem::path& p, std::vector<AmbiguousName>* notes) const;
  std::optional<std::filesystem::path> find_missing(const std::filesystem::path& p,
                                                    std::vector<AmbiguousName>* notes) const;
  std::filesystem::path identity(const std::filesystem::path& p) const override;
  // The identity of a folder that may not exist yet, as making it would reach it: the identity
  // of its longest existing part, the rest appended; ".." after a missing name climbs from the
  // folder that making it gives.
  std::filesystem::path future_identity(const std::filesystem::path& p) const;

  // A listing of `folder` read by the caller, kept for later misses in it.
  void remember(const std::filesystem::path& folder, const std::vector<std::string>& names) const;

  // How many folders were listed so far.
  std::size_t listings() const { return listed_.load(); }

 private:
  struct Folder {
    std::optional<std::filesystem::path> path{};
    std::optional<AmbiguousName> note{};
  };
  Folder folder(const std::filesystem::path& d) const;
  Folder folder_uncached(const std::filesystem::path& d) const;
  std::shared_ptr<const FoldedNames> names_in(const std::filesystem::path& folder) const;
  std::filesystem::path spelled(const std::filesystem::path& canonical) const;
  std::string spelling_in(const std::filesystem::path& folder, const std::string& name) const;

  mutable std::mutex mutex_;
  mutable std::unordered_map<std::string, std::shared_ptr<const FoldedNames>> listings_;
  mutable std::unordered_map<std::string, Folder> folders_;
  mutable std::unordered_map<std::string, std::filesystem::path> spelled_;
  mutable std::unordered_map<std::string, std::filesystem::path> identities_;
  mutable std::atomic<std::size_t> listed_{0};
};

// One part of a run's work (a wheel of a scan) asking through the run's lookup: the caches are
// shared, the notes of unresolved names are its own.
class NotingLookup final : public PathLookup {
 public:
  explicit NotingLookup(const NameLookup& shared) : shared_(shared) {}
  std::optional<std::filesystem::path> find(const std::filesystem::path& p) const override;
  std::optional<std::filesystem::path> find_missing(const std::filesystem::path& p) const override;
  std::filesystem::path identity(const std::filesystem::path& p) const override { return shared_.identity(p); }
  // The notes so far, each name once, in the order met.
  std::vector<AmbiguousName> take_notes();

 private:
  const NameLookup& shared_;
  void keep(std::vector<AmbiguousName> found) const;

  mutable std::mutex mutex_;
  mutable std::vector<AmbiguousName> notes_;
};

}  // namespace quorvel

// The lookup's caches: folder listings by folder text, resolved folders by the text asked for,
// spellings by canonical path. A mutex guards them, since the scan asks from the pool too; the
// disk is read outside it.
#include "fs/name_lookup.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "fs/folder_listing.h"
#include "platform/letter_case.h"

namespace quorvel {
namespace fs = std::filesystem;
namespace {

// 0, or the errno of a stat with links followed.
int stat_errno(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? 0 : errno;
}

bool is_folder_at(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Failures that say the name is not there as written; any other (a denied search, a path too
// long for one call) leaves the name to its caller, who meets the failure as before.
bool is_missing(int err) { return err == ENOENT || err == ENOTDIR; }

// The path without its trailing separator ("a/b/" is "a/b"), so that its last name is its
// filename; a root keeps its separator.
fs::path without_trailing_separator(fs::path p) {
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

bool is_top(const fs::path& d) { return d.empty() || d == d.root_path() || d == "." || d == ".."; }

std::string turned_ascii_case(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

void add_note(std::vector<AmbiguousName>* notes, const std::optional<AmbiguousName>& note) {
  if (notes && note) notes->push_back(*note);
}

}  // namespace

FoldedNames::FoldedNames(const std::vector<std::string>& names) {
  by_fold_.reserve(names.size());
  for (const auto& n : names) by_fold_[fold_letter_case(n)].push_back(n);
}

NameMatch FoldedNames::match(std::string_view name) const {
  auto it = by_fold_.find(fold_letter_case(name));
  if (it == by_fold_.end()) return {};
  const auto& same = it->second;
  if (std::find(same.begin(), same.end(), name) != same.end()) return {.kind = NameMatch::exact, .name = std::string(name)};
  if (same.size() == 1) return {.kind = NameMatch::folded, .name = same.front()};
  std::vector<std::string> candidates = same;
  std::sort(candidates.begin(), candidates.end());  // the log names them the same on every drive
  return {.kind = NameMatch::ambiguous, .candidates = std::move(candidates)};
}

std::shared_ptr<const FoldedNames> NameLookup::names_in(const fs::path& folder) const {
  const fs::path listed = folder.empty() ? fs::path(".") : folder;
  {
    std::lock_guard lock(mutex_);
    if (auto it = listings_.find(listed.native()); it != listings_.end()) return it->second;
  }
  std::shared_ptr<const FoldedNames> names;
  if (auto entries = list_folder(listed)) {
    std::vector<std::string> texts;
    texts.reserve(entries->size());
    for (auto& e : *entries) texts.push_back(std::move(e.name));
    names = std::make_shared<const FoldedNames>(texts);
  }
  ++listed_;
  std::lock_guard lock(mutex_);
  return listings_.try_emplace(listed.native(), std::move(names)).first->second;
}

void NameLookup::remember(const fs::path& folder, const std::vector<std::string>& names) const {
  auto folded = std::make_shared<const FoldedNames>(names);
  std::lock_guard lock(mutex_);
  listings_.try_emplace(folder.native(), std::move(folded));
}

NameLookup::Folder NameLookup::folder(const fs::path& d) const {
  if (is_top(d)) return {.path = d};
  {
    std::lock_guard lock(mutex_);
    if (auto it = folders_.find(d.native()); it != folders_.end()) return it->second;
  }
  Folder found = folder_uncached(d);
  std::lock_guard lock(mutex_);
  return folders_.try_emplace(d.native(), std::move(found)).first->second;
}

NameLookup::Folder NameLookup::folder_uncached(const fs::path& d) const {
  struct stat st {};
  if (::stat(d.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? Folder{.path = d} : Folder{};
  if (!is_missing(errno)) return {.path = d};
  Folder parent = folder(d.parent_path());
  if (!parent.path) return parent;
  auto names = names_in(*parent.path);
  if (!names) return {};
  NameMatch m = names->match(d.filename().native());
  if (m.kind == NameMatch::ambiguous) return {.note = AmbiguousName{d, std::move(m.candidates)}};
  if (m.kind == NameMatch::none) return {};
  fs::path at = *parent.path / m.name;
  if (!is_folder_at(at)) return {};
  return {.path = std::move(at)};
}

std::optional<fs::path> NameLookup::find(const fs::path& p) const { return find(p, nullptr); }

std::optional<fs::path> NameLookup::find(const fs::path& p, std::vector<AmbiguousName>* notes) const {
  if (p.empty()) return std::nullopt;
  if (int err = stat_errno(p); err == 0 || !is_missing(err)) return p;
  return find_missing(p, notes);
}

std::optional<fs::path> NameLookup::find_missing(const fs::path& p) const { return find_missing(p, nullptr); }

std::optional<fs::path> NameLookup::find_missing(const fs::path& p, std::vector<AmbiguousName>* notes) const {
  if (p.empty()) return std::nullopt;
  const fs::path normal = without_trailing_separator(p.lexically_normal());
  if (normal != p) {
    if (int err = stat_errno(normal); err == 0 || !is_missing(err)) return normal;
  }
  if (is_top(normal)) return std::nullopt;
  Folder parent = folder(normal.parent_path());
  if (!parent.path) {
    add_note(notes, parent.note);
    return std::nullopt;
  }
  auto names = names_in(*parent.path);
  if (!names) return std::nullopt;
  NameMatch m = names->match(normal.filename().native());
  switch (m.kind) {
    case NameMatch::exact:
    case NameMatch::folded:
      return *parent.path / m.name;
    case NameMatch::ambiguous:
      add_note(notes, AmbiguousName{normal, std::move(m.candidates)});
      return std::nullopt;
    case NameMatch::none:
      break;
  }
  return std::nullopt;
}

std::string NameLookup::spelling_in(const fs::path& folder, const std::string& name) const {
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::string turned = turned_ascii_case(name);
  if (turned != name) {
    // A folder that tells case apart does not answer the name in the other case: the name that
    // opened is then the entry's own spelling, and no listing is needed.
    if (stat_errno(folder / turned) != 0) return name;
  } else if (ascii) {
    return name;  // no letters: one spelling only
  }
  auto names = names_in(folder);
  if (!names) return name;
  NameMatch m = names->match(name);
  return m.kind == NameMatch::folded ? m.name : name;
}

fs::path NameLookup::spelled(const fs::path& canonical) const {
  if (is_top(canonical) || !canonical.has_filename()) return canonical;
  {
    std::lock_guard lock(mutex_);
    if (auto it = spelled_.find(canonical.native()); it != spelled_.end()) return it->second;
  }
  fs::path out = spelled(canonical.parent_path()) / spelling_in(canonical.parent_path(), canonical.filename().native());
  std::lock_guard lock(mutex_);
  return spelled_.try_emplace(canonical.native(), std::move(out)).first->second;
}

fs::path NameLookup::identity(const fs::path& p) const {
  {
    std::lock_guard lock(mutex_);
    if (auto it = identities_.find(p.native()); it != identities_.end()) return it->second;
  }
  std::error_code ec;
  fs::path canonical = fs::canonical(p, ec);
  if (ec) return p;  // not kept: a folder made later has an identity then
  fs::path out = spelled(canonical);
  std::lock_guard lock(mutex_);
  // An identity is its own identity: a key made from a resolved folder costs nothing more.
  identities_.try_emplace(out.native(), out);
  return identities_.try_emplace(p.native(), std::move(out)).first->second;
}

fs::path NameLookup::future_identity(const fs::path& p) const {
  std::error_code ec;
  fs::path asked = fs::absolute(p, ec);
  if (ec) return p;
  for (;;) {
    fs::path head;
    auto part = asked.begin();
    for (; part != asked.end(); ++part) {
      fs::path longer = head / *part;
      if (stat_errno(longer) != 0) break;
      head = std::move(longer);
    }
    fs::path rest;
    bool climbs = false;
    for (; part != asked.end(); ++part) {
      if (part->empty()) continue;
      climbs |= *part == "..";
      rest /= *part;
    }
    fs::path known = head.empty() ? head : identity(head);
    if (!climbs) return rest.empty() ? known : (known / rest).lexically_normal();
    // The missing folders are made as real folders, so ".." after them climbs as written, from
    // a head that holds no link; what it reaches may exist and is judged again.
    asked = (known / rest).lexically_normal();
  }
}

std::optional<fs::path> NotingLookup::find(const fs::path& p) const {
  std::vector<AmbiguousName> found;
  auto out = shared_.find(p, &found);
  keep(std::move(found));
  return out;
}

std::optional<fs::path> NotingLookup::find_missing(const fs::path& p) const {
  std::vector<AmbiguousName> found;
  auto out = shared_.find_missing(p, &found);
  keep(std::move(found));
  return out;
}

void NotingLookup::keep(std::vector<AmbiguousName> found) const {
  if (found.empty()) return;
  std::lock_guard lock(mutex_);
  for (auto& n : found)
    if (std::find(notes_.begin(), notes_.end(), n) == notes_.end()) notes_.push_back(std::move(n));
}

std::vector<AmbiguousName> NotingLookup::take_notes() {
  std::lock_guard lock(mutex_);
  return std::exchange(notes_, {});
}

}  // namespace quorvel

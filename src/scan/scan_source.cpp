// The scan of a source installation: the wheel list, the front-end media, the settings folders,
// then wheel by wheel its media (full, minimal, per game) and its ROM folders, each ROM folder
// measured once per scan. Every step is logged; progress goes out as "scan://progress".
#include "scan/scan_source.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <set>

#include "fs/name_lookup.h"
#include "fs/walk.h"
#include "platform/os_error.h"
#include "platform/text.h"
#include "platform/work_pool.h"
#include "scan/debug_text.h"
#include "scan/media_stems.h"
#include "scan/media_walk.h"
#include "scan/path_rules.h"
#include "scan/rom_stems.h"
#include "scan/scan_log.h"
#include "scan/scan_progress.h"
#include "velarro/main_menu_reader.h"
#include "velarro/min_media_rules.h"
#include "velarro/rom_folder_key.h"
#include "velarro/rom_resolver.h"
#include "velarro/theme_artwork.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// A name left unfound because several entries match it ignoring letter case, with the
// entries, so that the person can rename the one that is wrong.
void log_ambiguous_names(const std::vector<AmbiguousName>& notes, std::string_view indent) {
  for (const auto& n : notes) {
    std::vector<std::string> shown;
    for (const auto& c : n.candidates) shown.push_back(lossy_utf8(c));
    write_scan_log(fmt::format("{}several names match {} ignoring letter case, none is taken: {}", indent,
                               display_text(n.path), debug_list(shown)));
  }
}

struct MediaTotals {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  std::uint64_t min_bytes = 0;
};

// One level of the media folder on this thread, its subfolders on the pool; the per-game stems
// are read on this thread while the pool walks.
MediaTotals measure_media(const fs::path& media, const std::optional<std::vector<DirEntry>>& entries,
                          const velarro::ArtworkSet& artwork, WheelIndex& index, const PathLookup& lookup,
                          DriveFaults& faults) {
  MediaTotals t;
  if (!entries) {
    wheel_media_stems(media, index.media_by_stem, lookup, &faults);
    return t;
  }
  std::vector<Subfolder> subs;
  for (const auto& e : *entries) {
    if (e.kind == EntryKind::folder) {
      subs.push_back({lossy_utf8(e.name), media / e.name});
    } else if (e.kind == EntryKind::file) {
      t.bytes += e.size;
      ++t.files;
      std::vector<std::string> own{lossy_utf8(e.name)};
      if (!velarro::excluded_from_min(own, artwork)) t.min_bytes += e.size;
    }
  }
  auto results = parallel_subfolder_walk(
      subs, [&](const Subfolder& s) { return walk_media_subfolder(s, artwork, &faults); },
      [&] { wheel_media_stems(media, index.media_by_stem, lookup, &faults); });
  for (const auto& r : results) {
    t.bytes += r.bytes;
    t.files += r.files;
    t.min_bytes += r.filtered_bytes;
    // Names that only differ in bytes that are not UTF-8 share one key; their sizes add up.
    index.media_full[r.name] += r.bytes;
    index.media_min[r.name] += r.filtered_bytes;
  }
  return t;
}

// A ROM folder as the pool read it: the regular files of its first level in listing order (their
// names packed in one text, as the listing gave them) and its subfolders' totals. It waits for
// its wheel's turn, so it is kept small; the scan's own thread turns it into the kept index.
struct RomRootListing {
  struct File {
    std::size_t name_end = 0;  // in `names`, where the previous file's name ended
    std::uint64_t size = 0;
  };
  std::string names;
  std::vector<File> files;
  std::vector<SubfolderTotals> subfolders;
};

RomRootListing list_rom_root(const fs::path& folder, DriveFaults& faults) {
  RomRootListing listing;
  if (!is_folder(folder, faults)) return listing;
  auto entries = list_folder(folder, &faults);
  if (!entries) return listing;
  std::vector<Subfolder> subs;
  for (const auto& e : *entries) {
    if (e.kind == EntryKind::folder) {
      subs.push_back({lossy_utf8(e.name), folder / e.name});
    } else if (e.kind == EntryKind::file) {
      listing.names += e.name;
      listing.files.push_back({listing.names.size(), e.size});
    }
  }
  entries.reset();
  listing.names.shrink_to_fit();
  listing.files.shrink_to_fit();
  listing.subfolders = parallel_subfolder_walk(subs, [&](const Subfolder& s) { return walk_rom_subfolder_noting(s, faults); });
  return listing;
}

// The kept index of a listing, which is let go as soon as its names are gathered: the index's
// own sorting is the scan's largest moment in a folder of a million files.
RomRootIndex rom_root_index(std::unique_ptr<RomRootListing> listing, std::uint64_t& files) {
  RomRootIndex root;
  files = listing->files.size();
  FlatByteMap::Builder names;
  names.reserve(listing->files.size(), listing->names.size());
  std::size_t begin = 0;
  for (const auto& f : listing->files) {
    const std::string_view name = std::string_view(listing->names).substr(begin, f.name_end - begin);
    // Names that only differ in bytes that are not UTF-8 share one key; their sizes add up.
    if (is_valid_utf8(name)) names.add(name, f.size);
    else names.add(lossy_utf8(name), f.size);
    root.total_bytes += f.size;
    begin = f.name_end;
  }
  FlatByteMap::Builder dirs;
  for (const auto& r : listing->subfolders) {
    dirs.add(r.name, r.bytes);
    root.total_bytes += r.bytes;
    files += r.files;
  }
  listing.reset();
  root.files = names.build();
  root.dirs = dirs.build();
  return root;
}

// What the walks of one wheel find, filled on the pool and read on the scan's thread once the
// wheel's walks are done.
struct WheelWork {
  explicit WheelWork(const NameLookup& shared) : lookup(shared) {}
  NotingLookup lookup;  // its own notes of names that match several entries
  std::string name;
  bool plain = false;
  bool has_media_folder = false;
  velarro::ArtworkSet artwork;
  MediaTotals media;
  WheelIndex index;
  velarro::RomResolution roms;
  std::vector<std::string> keys;
  // The ROM roots first met at this wheel, read for it, in the order of `keys`.
  std::vector<std::unique_ptr<RomRootListing>> own_roots;
  TaskGroup walks;
};

// Wheels, media folders and ROM folders are walked at once on the pool, a bounded number of
// wheels ahead; each wheel is reported (log lines, its progress event, the indexes) on the
// scan's own thread strictly in scan order, so the reply, the events and the log are those of a
// one-by-one scan. The kept ROM indexes are built here too: the allocator keeps memory freed by
// one thread for that thread, so an index built across the pool's threads would leave each
// thread's heap as large as the most it ever held, and every scan would grow the process.
class Scan {
 public:
  Scan(const fs::path& root, const NameLookup& lookup, const EventSink& events)
      : root_(root), lookup_(lookup), preamble_lookup_(lookup), events_(events) {}

  void run(const std::vector<std::string>& names) {
    n_ = names.size();
    works_.resize(n_);
    result().wheels.reserve(n_);
    for (const char* dir : {"Settings", "Settings_Android", "Settings_Windows", "Settings_Linux"})
      if (auto found = preamble_lookup_.find(root_ / dir); found && is_folder(*found))
        result().settings_dirs.push_back(dir);
    const auto size_of = [this](const fs::path& folder) {
      auto found = preamble_lookup_.find(folder);
      return found ? folder_size(*found, &faults_) : 0;
    };
    TaskGroup preamble;
    preamble.run([&] { result().frontend_size = size_of(root_ / "Media" / "Frontend"); });
    preamble.run([&] { result().main_menu_size = size_of(root_ / "Media" / "Main Menu"); });
    // Enough wheels in flight to keep every thread busy; the listings of the ones ahead wait
    // for their turn in memory.
    const std::size_t ahead = 2 * static_cast<std::size_t>(WorkPool::shared().concurrency());
    std::set<std::string> seen_keys;
    std::size_t started = 0;
    for (; started < std::min(n_, ahead); ++started) start_wheel(started, names[started], seen_keys);
    preamble.wait();
    report_preamble();
    for (std::size_t i = 0; i < n_; ++i) {
      works_[i]->walks.wait();
      report_wheel(i, *works_[i]);
      works_[i].reset();
      if (started < n_) {
        start_wheel(started, names[started], seen_keys);
        ++started;
      }
    }
  }

  ScanResult& result() { return cache_.result; }
  ScanCache take() { return std::move(cache_); }
  const DriveFaults& faults() const { return faults_; }

 private:
  // Resolution runs here in scan order (what the resolver learns serves later wheels); the
  // walks go to the pool.
  void start_wheel(std::size_t i, const std::string& name, std::set<std::string>& seen_keys) {
    works_[i] = std::make_unique<WheelWork>(lookup_);
    WheelWork& w = *works_[i];
    w.name = name;
    // A name that is no single folder name (say "..") would measure some other folder.
    w.plain = is_plain_component(name);
    if (w.plain) w.roms = velarro::resolve_rom_paths(root_, name, resolver_, w.lookup);
    for (const auto& path : w.roms.rom_paths) {
      std::string key = velarro::rom_folder_key(path, w.lookup);
      if (seen_keys.insert(key).second) {
        auto& slot = w.own_roots.emplace_back(std::make_unique<RomRootListing>());
        w.walks.run([this, path, listing = slot.get()] { *listing = list_rom_root(path, faults_); });
      }
      w.keys.push_back(std::move(key));
    }
    w.walks.run([this, &w] {
      fs::path media = root_ / "Media" / w.name;
      w.has_media_folder = w.plain && is_folder(media, faults_);
      if (w.plain && !w.has_media_folder) {
        if (auto other = w.lookup.find_missing(media); other && *other != media && is_folder(*other)) {
          media = std::move(*other);
          w.has_media_folder = true;
        }
      }
      // The media folder's listing also answers the names looked for in it (its Themes).
      std::optional<std::vector<DirEntry>> entries;
      if (w.has_media_folder) entries = list_folder(media, &faults_);
      if (entries) {
        std::vector<std::string> names;
        names.reserve(entries->size());
        for (const auto& e : *entries) names.push_back(e.name);
        lookup_.remember(media, names);
      }
      w.artwork = w.plain ? velarro::wheel_artwork_set(media, w.lookup) : velarro::full_artwork_set();
      if (w.has_media_folder) w.media = measure_media(media, entries, w.artwork, w.index, w.lookup, faults_);
    });
  }

  void report_preamble() {
    log_ambiguous_names(preamble_lookup_.take_notes(), "");
    write_scan_log("walking Media/Frontend");
    write_scan_log(fmt::format("Media/Frontend = {} bytes", result().frontend_size));
    write_scan_log("walking Media/Main Menu");
    write_scan_log(fmt::format("Media/Main Menu = {} bytes", result().main_menu_size));
    write_scan_log(fmt::format("settings dirs present: {}", debug_list(result().settings_dirs)));
  }

  void report_wheel(std::size_t i, WheelWork& work) {
    const std::string& name = work.name;
    write_scan_log(fmt::format("wheel {}/{}: {} \u2014 start", i + 1, n_, name));
    emit_scan_progress(events_, {ScanProgress::Wheel{.index = i, .total = n_, .name = name}});
    log_ambiguous_names(work.lookup.take_notes(), "  ");

    WheelScan w;
    w.name = name;
    report_media(work, w);
    report_rom_roots(work, w);
    write_scan_log(fmt::format("wheel {}/{}: {} \u2014 done (media {}B, rom {}B)", i + 1, n_, name, w.media_size_full,
                               w.rom_size_full));
    keep_wheel(work, std::move(w));
  }

  void report_media(const WheelWork& work, WheelScan& w) {
    w.has_media_folder = work.has_media_folder;
    if (!w.has_media_folder) return;
    write_scan_log(fmt::format("  walking Media\\{}", work.name));
    w.media_size_full = work.media.bytes;
    w.media_size_min = work.media.min_bytes;
    write_scan_log(fmt::format("  Media\\{} = {} bytes / {} files", work.name, work.media.bytes, work.media.files));
  }

  // Each ROM root is measured once, at the first wheel that names it; later wheels add its
  // total as shared. The wheel's index takes its folder keys and the media stems found in them.
  void report_rom_roots(WheelWork& work, WheelScan& w) {
    const velarro::RomResolution& roms = work.roms;
    if (!roms.rom_paths.empty()) {
      write_scan_log(fmt::format("  resolved {} ROM path(s) for {}: {}", roms.rom_paths.size(), work.name,
                                 debug_list(roms.rom_paths)));
    } else {
      result().rom_resolver_warnings.push_back(
          fmt::format("{}: no ROM path resolved (no [exe info] rompath, no RocketLauncher entry)", work.name));
    }
    WheelIndex& index = work.index;
    std::size_t own = 0;
    for (std::size_t k = 0; k < roms.rom_paths.size(); ++k) {
      const fs::path& path = roms.rom_paths[k];
      std::string& key = work.keys[k];
      auto known = cache_.rom_roots.find(key);
      if (known != cache_.rom_roots.end()) {
        write_scan_log(fmt::format("  ROM root already scanned (shared): {}", display_text(path)));
        w.rom_size_full += known->second.total_bytes;
      } else {
        write_scan_log(fmt::format("  walking ROM root: {}", display_text(path)));
        std::uint64_t files = 0;
        RomRootIndex measured = rom_root_index(std::move(work.own_roots[own++]), files);
        write_scan_log(fmt::format("  ROM root {} = {} bytes / {} files", display_text(path), measured.total_bytes,
                                   files));
        w.rom_size_full += measured.total_bytes;
        cache_.rom_roots.emplace(key, std::move(measured));
      }
      index.rom_folder_keys.push_back(std::move(key));
    }
    for (const auto& key : index.rom_folder_keys)
      index.media_stems_in_rom.push_back(media_stems_in_rom(index.media_by_stem, cache_.rom_roots.at(key)));
  }

  void keep_wheel(WheelWork& work, WheelScan w) {
    w.rom_paths = work.roms.rom_paths;
    w.rom_folder_keys = work.index.rom_folder_keys;
    w.rom_ext = work.roms.rom_ext;
    w.rom_source = work.roms.rom_source;
    w.artwork_refs = velarro::artwork_list(work.artwork);
    cache_.wheel_index[work.name] = std::move(work.index);
    cache_.wheel_names.push_back(work.name);
    result().wheels.push_back(std::move(w));
  }

  fs::path root_;
  const NameLookup& lookup_;
  NotingLookup preamble_lookup_;
  const EventSink& events_;
  velarro::RomResolver resolver_;  // what it learns from one wheel serves the later ones
  std::size_t n_ = 0;
  std::vector<std::unique_ptr<WheelWork>> works_;
  ScanCache cache_;
  DriveFaults faults_;  // met by any wheel's walks: the scan then fails as a whole
};

}  // namespace

std::expected<ScanCache, ScanError> scan_source(const std::filesystem::path& source, const EventSink& events) {
  reset_scan_log();
  write_scan_log(fmt::format("scan begin: {}", display_text(source)));
  write_scan_log(fmt::format("log file: {}", display_text(scan_log_path())));
  // One lookup for the whole scan: the listings it reads serve every later name.
  NameLookup lookup;
  fs::path root = lookup.identity(source);
  write_scan_log(fmt::format("canonical: {}", display_text(root)));

  fs::path db = root / "Databases" / "Main Menu" / "Main Menu.xml";
  write_scan_log(fmt::format("parsing Main Menu.xml: {}", display_text(db)));
  std::vector<AmbiguousName> db_notes;
  const fs::path db_found = lookup.find(db, &db_notes).value_or(db);
  log_ambiguous_names(db_notes, "");
  auto wheels = velarro::read_main_menu_wheels(db_found);
  if (!wheels) return std::unexpected(ScanError{ScanError::MainMenuUnread{.file = db, .error = std::move(wheels.error())}});
  std::size_t n = wheels->size();
  write_scan_log(fmt::format("parsed {} wheels from Main Menu.xml", n));
  emit_scan_progress(events, {ScanProgress::Started{.total_wheels = n}});

  Scan scan(root, lookup, events);
  scan.run(*wheels);
  // Sizes read from a drive that stopped answering are short by what it no longer gave: the
  // person would choose and copy by them, so the scan is not kept.
  if (auto fault = scan.faults().first()) {
    write_scan_log(fmt::format("the drive stopped answering while reading {}: {}", display_text(fault->folder),
                               os_error_text(fault->code)));
    return std::unexpected(ScanError{ScanError::DriveStopped{.folder = fault->folder, .code = fault->code}});
  }

  write_scan_log(fmt::format("all wheels processed; {} warnings", scan.result().rom_resolver_warnings.size()));
  emit_scan_progress(events, {ScanProgress::Done{}});
  write_scan_log("scan done \u2014 returning to command");
  scan.result().vl_root = root;
  return scan.take();
}

}  // namespace quorvel

// "The drive went away", in one place: which failures may mean it, and what tells whether a
// job's drives still answer. A drive can go in three ways: unmounted (its mount point is a
// plain folder again), still mounted but dead (a controller that died, a FUSE driver that
// ended: the mount point answers `stat` while every read fails), or its folder replaced (a link
// put where the destination was). Each counts as the device-offline case: wait, retry, abort.
#pragma once

#include <filesystem>
#include <system_error>

#include "platform/fs_error.h"

namespace quorvel {

class HeldFolder;

// The scanned source root and the destination folder of a job.
struct DeviceRoots {
  std::filesystem::path source;
  std::filesystem::path destination;
};

// One of a job's drives as the wait tests it.
struct DeviceRoot {
  std::filesystem::path mount;   // where its file system is mounted
  std::filesystem::path folder;  // the job's folder on it, which must still be readable
  bool link_allowed = true;      // false for the destination: a link in its place is not it
  bool written = false;          // true for the destination: it must still take a file
  // The destination's file system was writable when the job began: a refusal for being
  // read-only then means the drive went away under its mount (a pulled stick's ext4).
  bool was_writable = false;
  bool source = false;  // the source: a read that failed there is tried again past the cache
};

// The same for a failure on a destination that was writable when the job began: a read-only
// refusal counts too.
bool may_mean_drive_gone(const std::error_code& code, bool destination_was_writable);

// Whether one drive answers: still mounted, its folder can be read, and the destination's takes
// a file whose data reaches the drive (a folder missing altogether still answers: the
// destination is made again; so does a drive that refuses the write for being full, or for
// being read-only when it already was at the job's start: it is there).
bool root_answers(const DeviceRoot& root);

// Whether the drive of a source file whose read failed (none: empty) still answers: the file read
// anew from the drive itself, since a drive pulled with its mount kept answers from what is
// cached. A file that reads again, or fails for another reason than the drive (it is gone, say),
// leaves the drive answering: one bad file is one error.
bool source_file_answers(const std::filesystem::path& failed_source);

// The job's two roots: the source followed through links, the destination by the path its held
// folder resolved to when the job opened it.
DeviceRoot source_root(const std::filesystem::path& source);
// The destination's `was_writable` is read from `held`.
DeviceRoot destination_root(const std::filesystem::path& destination, const HeldFolder* held);

// Whether the held destination is still the folder at its path.
bool destination_in_place(const HeldFolder& held);


}  // namespace quorvel

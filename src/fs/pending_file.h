// A copy whose data is complete in its temporary, waiting for the job's landing to give it its
// name. It keeps no descriptor of its own, only its folder's handle, which the pending files of
// one folder share: a job of many small files stays far below a desktop's limit of open files.
// And the calls by which a landing puts pending files in place: the data written back, the
// renames, then the names written back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "fs/folder_handle.h"

namespace quorvel {

struct PendingFile {
  std::shared_ptr<const Fd> folder;  // the folder the temporary lies in
  std::string temp;                  // the temporary's name there
  std::string name;                  // the name it is to have
  std::uint64_t bytes = 0;
  bool replaces = false;  // a file of another length stands at the name
  bool written_back = false;  // its writer saw its data on the drive already
  friend bool operator==(const PendingFile&, const PendingFile&) = default;
};

// The temporary's data written back to the drive (opened again by its name, fdatasync). 0 or the
// errno.
[[nodiscard]] int sync_pending_data(const PendingFile& file);
// Renamed over its name. 0 or the errno.
[[nodiscard]] int rename_pending(const PendingFile& file);
// The file at its name synced whole (fsync): a driver that keeps its folders in memory (FUSE)
// writes its names back with it. 0 or the errno.
[[nodiscard]] int sync_landed(const PendingFile& file);
// Its temporary removed; what cannot be removed is written over by the next copy of the file.
void discard_pending(const PendingFile& file);

// A handle on the file system of the open folder `folder`, for syncfs: opened before the data
// it is to answer for is written, it reports every write-back error of the file system since.
[[nodiscard]] Fd open_drive_watch(int folder);
// Whether syncfs on the handle writes its drive back (not on FUSE, whose driver it does not
// reach: there each file is synced).
bool syncfs_reaches_drive(int fd);
// syncfs, again while interrupted. 0 or the errno.
[[nodiscard]] int sync_drive(int fd);

}  // namespace quorvel

// The device-offline codes, the mount-root test, the readable-folder probe and the held
// destination's test.
#include "copy_job/drive_presence.h"

#include <cerrno>

#include "fs/folder_listing.h"
#include "fs/held_folder.h"
#include "fs/read_probe.h"
#include "fs/write_probe.h"
#include "platform/fs_error.h"
#include "platform/mount_point.h"

namespace quorvel {

bool may_mean_drive_gone(const std::error_code& code, bool destination_was_writable) {
  if (may_mean_drive_gone(code)) return true;
#ifndef _WIN32
  if (destination_was_writable && (code.category() == std::generic_category() || code.category() == std::system_category()))
    return code.value() == EROFS;
#endif
  return false;
}

bool root_answers(const DeviceRoot& root) {
  if (!mount_point_present(root.mount)) return false;
  int err = probe_folder(root.folder, root.link_allowed, false);
  // A link or a file in the folder's place is not the folder; a dead drive fails the read.
  if (err == ELOOP || err == ENOTDIR) return false;
  if (err == 0 && root.written) err = probe_write_reaches_drive(root.folder);
  return err == 0 || !may_mean_drive_gone(std::error_code(err, std::generic_category()), root.was_writable);
}

bool source_file_answers(const std::filesystem::path& failed_source) {
  if (failed_source.empty()) return true;
  return !may_mean_drive_gone(std::error_code(probe_read_reaches_drive(failed_source), std::generic_category()));
}

DeviceRoot source_root(const std::filesystem::path& source) {
  return {.mount = mount_point_of(source), .folder = source, .link_allowed = true, .source = true};
}

DeviceRoot destination_root(const std::filesystem::path& destination, const HeldFolder* held) {
  const std::filesystem::path& folder = held ? held->real_path() : destination;
  return {mount_point_of(folder), folder, held == nullptr, true, held && mounted_writable(held->fd())};
}

bool destination_in_place(const HeldFolder& held) { return held.attached(); }


}  // namespace quorvel

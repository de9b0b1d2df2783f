// The file operations of a copy job, and the start of its workers, behind one interface, so that
// tests can make a drive fail, vanish and come back without real hardware, and a thread not start.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "copy_job/drive_presence.h"
#include "fs/copy_one_file.h"
#include "fs/pending_file.h"
#include "fs/replace_file.h"
#include "platform/fs_error.h"

namespace quorvel {

class HeldFolder;

class JobFiles {
 public:
  virtual ~JobFiles() = default;
  [[nodiscard]] virtual CopyOutcome copy_file(const std::filesystem::path& src, const std::filesystem::path& dst,
                                const CopyContext& ctx) const = 0;
  // Makes a folder with its parents; below `held` relative to its handle.
  [[nodiscard]] virtual std::expected<void, FsError> make_dir(const std::filesystem::path& folder, const HeldFolder* held) const = 0;
  // Writes a generated file whole, creating or replacing it.
  [[nodiscard]] virtual std::expected<void, FsError> write_text(const std::filesystem::path& dst, std::string_view text,
                                                  const HeldFolder* held) const = 0;
  // Whether a device root answers (see root_answers).
  virtual bool root_present(const DeviceRoot& root) const = 0;
  // Whether the source root answers after a copy from `failed_source` failed: the root's own
  // test, then the file read anew from the drive (see source_file_answers).
  virtual bool source_present(const DeviceRoot& root, const std::filesystem::path& failed_source) const {
    return root_present(root) && source_file_answers(failed_source);
  }
  // Writes back the destination drive's data (see HeldFolder::flush).
  [[nodiscard]] virtual std::expected<void, FsError> flush(const HeldFolder& folder) const = 0;
  // Whether the destination folder ignores letter case; none when it cannot be found out.
  virtual std::optional<bool> ignores_letter_case(const HeldFolder& folder) const = 0;
  // The landing's calls (see fs/pending_file.h), on the drive's watch handle and on pending
  // files; 0 or the errno.
  virtual bool syncfs_reaches_drive(int watch) const { return quorvel::syncfs_reaches_drive(watch); }
  [[nodiscard]] virtual int sync_drive(int watch) const { return quorvel::sync_drive(watch); }
  [[nodiscard]] virtual int sync_pending_data(const PendingFile& file) const { return quorvel::sync_pending_data(file); }
  [[nodiscard]] virtual int rename_pending(const PendingFile& file) const { return quorvel::rename_pending(file); }
  [[nodiscard]] virtual int sync_landed(const PendingFile& file) const { return quorvel::sync_landed(file); }
  [[nodiscard]] virtual int sync_folder(int folder) const { return quorvel::sync_folder(folder); }
  // A worker thread running `body`, or the system's error when none can be made (a process
  // limit), in which case `body` never runs.
  [[nodiscard]] virtual std::expected<std::jthread, std::error_code> start_worker(std::function<void()> body) const {
    try {
      return std::jthread(std::move(body));
    } catch (const std::system_error& e) {
      return std::unexpected(e.code());
    }
  }
};

// The real file system.
const JobFiles& disk_files();

}  // namespace quorvel

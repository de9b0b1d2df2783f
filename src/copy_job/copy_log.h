// The copy log file: written once, at the job's end, into the destination folder through the
// job's held handle, under a name no earlier log has taken.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <memory>

#include "copy_job/drive_presence.h"
#include "fs/replace_file.h"
#include "platform/fs_error.h"

namespace quorvel {

class HeldFolder;

// Where the log of a job whose destination is `held` (on the drive `destination`) is written, on
// the disk itself like the log's own writes:
// `held` while it is still in place on a drive that answers; after a change, the folder opened
// anew at its path when that drive answers again (a real folder only, never a link); none while
// the drive is away, so that a log never lands on the disk below a drive that went.
std::shared_ptr<const HeldFolder> log_folder(const std::shared_ptr<const HeldFolder>& held,
                                             const DeviceRoot& destination);

// The `n`-th name to try for a log planned as `name`: the name itself first, then
// "Quorvel-<seconds>-2.log", "-3", ... (the number before the extension).
std::string numbered_log_name(std::string_view name, unsigned n);

// Writes `text` as a new file in `folder` named `name`, or the first free numbered form of it
// when a file of that name is there (two jobs within one second). The name used, or the error.
[[nodiscard]]
std::expected<std::string, FsError> write_new_log(const HeldFolder& folder, std::string_view name, const TextPieces& text);

// Writes `text` over the log written before as `name`.
[[nodiscard]]
std::expected<void, FsError> rewrite_log(const HeldFolder& folder, std::string_view name, const TextPieces& text);

}  // namespace quorvel

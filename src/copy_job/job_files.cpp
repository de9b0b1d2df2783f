// The copy job's file operations on the real file system.
#include "copy_job/job_files.h"

#include "fs/ensure_dir.h"
#include "fs/held_folder.h"
#include "fs/letter_case_probe.h"
#include "fs/replace_file.h"

namespace quorvel {
namespace {

// Each operation forwards to the matching fs function. source_present, the landing's sync calls
// and start_worker keep the interface's defaults.
class DiskFiles final : public JobFiles {
 public:
  CopyOutcome copy_file(const std::filesystem::path& src, const std::filesystem::path& dst,
                        const CopyContext& ctx) const override {
    return copy_one_file(src, dst, ctx);
  }
  std::expected<void, FsError> make_dir(const std::filesystem::path& folder, const HeldFolder* held) const override {
    return ensure_dir(folder, held);
  }
  std::expected<void, FsError> write_text(const std::filesystem::path& dst, std::string_view text,
                                          const HeldFolder* held) const override {
    // Generated files are committed durably, so they are synced before this returns.
    return replace_with_text(dst, text, held, Commit::durable);
  }
  bool root_present(const DeviceRoot& root) const override { return root_answers(root); }
  std::expected<void, FsError> flush(const HeldFolder& folder) const override { return folder.flush(); }
  std::optional<bool> ignores_letter_case(const HeldFolder& folder) const override {
    return folder_ignores_letter_case(folder.fd());
  }
};

}  // namespace

const JobFiles& disk_files() {
  // A function-local static is built once, on the first call, with thread-safe initialisation.
  // Every job then shares this one stateless instance.
  static const DiskFiles files;
  return files;
}

}  // namespace quorvel

// The real file system behind the job's file interface, every call passed on: a test's fake
// derives from it and overrides only the calls it changes.
#pragma once

#include "copy_job/job_files.h"

namespace quorvel::test {

class DiskBackedFiles : public JobFiles {
 public:
  CopyOutcome copy_file(const std::filesystem::path& src, const std::filesystem::path& dst,
                        const CopyContext& ctx) const override {
    return disk_files().copy_file(src, dst, ctx);
  }
  std::expected<void, FsError> make_dir(const std::filesystem::path& folder, const HeldFolder* held) const override {
    return disk_files().make_dir(folder, held);
  }
  std::expected<void, FsError> write_text(const std::filesystem::path& dst, std::string_view text,
                                          const HeldFolder* held) const override {
    return disk_files().write_text(dst, text, held);
  }
  bool root_present(const DeviceRoot& root) const override { return disk_files().root_present(root); }
  std::expected<void, FsError> flush(const HeldFolder& folder) const override { return disk_files().flush(folder); }
  std::optional<bool> ignores_letter_case(const HeldFolder& folder) const override {
    return disk_files().ignores_letter_case(folder);
  }
};

}  // namespace quorvel::test

// A file layer that plays a destination ignoring letter case, as a FAT32 or exFAT stick does:
// every name below the destination folder reaches the disk in lower case, so that two names
// differing only in case are one file.
#pragma once

#include <cctype>

#include "fs/held_folder.h"
#include "support/disk_backed_files.h"

namespace quorvel::test {

class CaseFoldingFiles : public DiskBackedFiles {
 public:
  CopyOutcome copy_file(const std::filesystem::path& src, const std::filesystem::path& dst,
                        const CopyContext& ctx) const override {
    return disk_files().copy_file(src, folded(dst, ctx.held), ctx);
  }
  std::expected<void, FsError> make_dir(const std::filesystem::path& folder, const HeldFolder* held) const override {
    return disk_files().make_dir(folded(folder, held), held);
  }
  std::expected<void, FsError> write_text(const std::filesystem::path& dst, std::string_view text,
                                          const HeldFolder* held) const override {
    return disk_files().write_text(folded(dst, held), text, held);
  }
  std::optional<bool> ignores_letter_case(const HeldFolder&) const override { return true; }

  // Where `p` below the destination folder `root` lands on the disk.
  static std::filesystem::path on_disk(const std::filesystem::path& root, const std::filesystem::path& p) {
    std::string lower = p.lexically_relative(root).string();
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return root / lower;
  }

 private:
  static std::filesystem::path folded(const std::filesystem::path& p, const HeldFolder* held) {
    if (!held || !held->below(p)) return p;
    return on_disk(held->path(), p);
  }
};

}  // namespace quorvel::test

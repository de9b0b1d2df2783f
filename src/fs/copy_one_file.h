// Copies one planned file unless the destination already holds one of the same length.
#pragma once

#include <cstdint>
#include <filesystem>
#include <variant>

#include "platform/fs_error.h"
#include "fs/flush_gate.h"
#include "fs/folder_memo.h"
#include "fs/fresh_folders.h"
#include "fs/pending_file.h"
#include "fs/replace_file.h"

namespace quorvel {

struct CopyCopied {
  std::uint64_t bytes = 0;  // the source's length read just before the copy
  friend bool operator==(const CopyCopied&, const CopyCopied&) = default;
};
struct CopySkipped {
  friend bool operator==(const CopySkipped&, const CopySkipped&) = default;
};
struct CopyReplaced {
  std::uint64_t bytes = 0;
  friend bool operator==(const CopyReplaced&, const CopyReplaced&) = default;
};
// The data is complete in its temporary, which is closed and waits for a landing to get its name
// (see PendingFile).
struct CopyHeld {
  PendingFile file;
  friend bool operator==(const CopyHeld&, const CopyHeld&) = default;
};
struct CopyFailed {
  FsError error;
  // The drive failed to write data back: the error may be another file's, since a drive reports
  // it to whichever flush comes next.
  bool write_back = false;
  friend bool operator==(const CopyFailed&, const CopyFailed&) = default;
};

using CopyOutcome = std::variant<CopyCopied, CopySkipped, CopyReplaced, CopyHeld, CopyFailed>;

class HeldFolder;

// The folders one worker keeps open between its files, for the looks that decide a skip.
struct CopyMemos {
  FolderMemo source;
  FolderMemo destination;
  void forget() {
    source.forget();
    destination.forget();
  }
};

// Where and how a copy is made: below `held` (the job's destination folder) relative to its
// handle, with `data`'s pieces, and with `memos` (when given) for the looks. Memos must be
// forgotten whenever `held` changes. With `hold`, the complete temporary is closed and handed
// back (CopyHeld) for the caller to land; without, the copy is put in place for good at once.
// Without `skip_same_size`, a file of the source's length at the destination is replaced too
// (a copy made anew because its first one may have been damaged). A copy put in place at once is
// flushed through `gate` when given, as every flush of its drive is.
struct CopyContext {
  const HeldFolder* held = nullptr;
  DataCopy data{};
  CopyMemos* memos = nullptr;
  unsigned temp_form = 0;  // see temp_name_for
  bool hold = false;
  bool skip_same_size = true;
  FlushGate* gate = nullptr;
  // The folders the job made (with `memos`): a name in one is not looked up before a copy that
  // may be skipped, since only the job writes there. Not for a destination planned twice.
  FreshFolders* fresh = nullptr;
};

// The data goes to a hidden sibling that is renamed over the destination only once complete and
// on the drive (by the caller's landing, with `hold`), with the source's mode and modification time: an interrupted copy, or a drive
// pulled at any moment, never leaves a file of the source's length behind that is not the
// source's, which a rerun would skip as done. A same-length skip removes the temporary of this
// copy's own name that a cut-short run may have left beside the file. A source whose length or
// modification time changed during the copy fails, and nothing lands. Paths of any length
// work. The source is only read.
[[nodiscard]] CopyOutcome copy_one_file(const std::filesystem::path& src, const std::filesystem::path& dst,
                          const CopyContext& ctx = {});

}  // namespace quorvel

// A copy's destination folder, opened once and used by its handle: whatever is made below it
// lands on the file system it was opened on, and `attached` tells whether its path still leads
// there (a drive unmounted in the middle of a job keeps the handle but not the path).
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "fs/folder_handle.h"
#include "platform/fs_error.h"

namespace quorvel {

class HeldFolder {
 public:
  // Opens `folder` (links followed), making it first when `make` and it is missing.
  [[nodiscard]] static std::expected<std::shared_ptr<const HeldFolder>, FsError> open(const std::filesystem::path& folder,
                                                                       bool make);
  // Opens again the folder that `earlier` held, by the path it resolved to, making it when
  // missing and `make`: only a real folder there is taken, never a link put in its place.
  [[nodiscard]] static std::expected<std::shared_ptr<const HeldFolder>, FsError> reopen(const HeldFolder& earlier,
                                                                         bool make = true);

  int fd() const { return fd_.get(); }
  // The path the plan's destinations are below, as given.
  const std::filesystem::path& path() const { return path_; }
  // The folder's own path with links resolved, as found when it was first opened.
  const std::filesystem::path& real_path() const { return real_; }

  // True while the folder's real path still names the folder that was opened, itself and not
  // through a link.
  bool attached() const;

  // Writes back everything of the folder's file system still in memory (syncfs): once it
  // returns, the drive can be pulled.
  [[nodiscard]] std::expected<void, FsError> flush() const;

  // The text of `p` below this folder ("" for the folder itself), or none when `p` does not
  // lie below it as text.
  std::optional<std::string_view> below(const std::filesystem::path& p) const;

  HeldFolder(Fd fd, std::filesystem::path path, std::filesystem::path real, dev_t dev, ino_t ino)
      : fd_(std::move(fd)), path_(std::move(path)), real_(std::move(real)), dev_(dev), ino_(ino) {}

 private:
  Fd fd_;
  std::filesystem::path path_;
  std::filesystem::path real_;
  dev_t dev_;
  ino_t ino_;
};

// Where a destination path is reached from: the held folder's handle with the text below it,
// no link followed there; or, for a path outside it (or no held folder), the path as it stands.
struct DestPlace {
  int base;
  std::string_view rel;
  Links links = Links::follow;
};
DestPlace dest_place(const std::filesystem::path& p, const HeldFolder* held);

// The error of a copy whose destination drive went away under it: a device-offline code.
FsError detached_error();

}  // namespace quorvel

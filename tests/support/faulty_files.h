// A file layer for engine tests: the real disk, with failures and a vanishing drive on demand.
#pragma once

#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>

#include "copy_job/job_files.h"

namespace quorvel::test {

class FaultyFiles : public JobFiles {
 public:
  // The next `times` copies onto a destination with this file name fail with `err`.
  void fail_copy(const std::string& name, int err, int times) {
    std::lock_guard lock(lock_);
    failures_[name] = {err, times};
  }
  // The device roots stop answering for this many root tests (-1: for good).
  void vanish(int root_tests) { absent_tests_.store(root_tests); }
  void throw_on(const std::string& name) {
    std::lock_guard lock(lock_);
    throw_on_ = name;
  }
  // Called after every copy attempt, with the number of attempts so far.
  std::function<void(int)> after_copy;
  // Called in the middle of the data of a copy onto a destination with this file name (pieces of
  // `piece` bytes), with the bytes copied so far: lets a test change the source mid-copy.
  void during_copy(const std::string& name, std::size_t piece, std::function<void(std::uint64_t)> hook) {
    std::lock_guard lock(lock_);
    during_name_ = name;
    during_piece_ = piece;
    during_ = std::move(hook);
  }
  int copy_attempts() const { return attempts_.load(); }
  int root_tests() const { return root_tests_.load(); }

  CopyOutcome copy_file(const std::filesystem::path& src, const std::filesystem::path& dst,
                        const CopyContext& ctx) const override {
    const std::string name = dst.filename().string();
    CopyOutcome outcome = [&]() -> CopyOutcome {
      std::lock_guard lock(lock_);
      if (name == throw_on_) throw std::runtime_error("worker fault");
      auto it = failures_.find(name);
      if (it != failures_.end() && it->second.second != 0) {
        --it->second.second;
        return CopyFailed{fs_error_from_errno(it->second.first)};
      }
      return CopySkipped{};  // placeholder, replaced below
    }();
    if (!std::holds_alternative<CopyFailed>(outcome)) outcome = disk_files().copy_file(src, dst, with_hook(ctx, name));
    int n = attempts_.fetch_add(1) + 1;
    if (after_copy) after_copy(n);
    return outcome;
  }
  std::expected<void, FsError> make_dir(const std::filesystem::path& folder, const HeldFolder* held) const override {
    if (folder.filename() == "unmakeable") return std::unexpected(fs_error_from_errno(EACCES));
    return disk_files().make_dir(folder, held);
  }
  std::expected<void, FsError> write_text(const std::filesystem::path& dst, std::string_view text,
                                          const HeldFolder* held) const override {
    if (dst.filename() == "unwritable.xml") return std::unexpected(fs_error_from_errno(EROFS));
    return disk_files().write_text(dst, text, held);
  }
  CopyContext with_hook(CopyContext ctx, const std::string& name) const {
    std::lock_guard lock(lock_);
    if (during_ && name == during_name_) {
      ctx.data.piece = during_piece_;
      ctx.data.after_piece = during_;
    }
    return ctx;
  }
  // The next flush of the destination drive fails with `err`.
  void fail_flush(int err) { flush_error_.store(err); }
  std::expected<void, FsError> flush(const HeldFolder& folder) const override {
    flushes_.fetch_add(1);
    if (int e = flush_error_.exchange(0)) return std::unexpected(fs_error_from_errno(e));
    return disk_files().flush(folder);
  }
  int flushes() const { return flushes_.load(); }
  std::optional<bool> ignores_letter_case(const HeldFolder& folder) const override {
    return disk_files().ignores_letter_case(folder);
  }
  bool root_present(const DeviceRoot& root) const override {
    root_tests_.fetch_add(1);
    int left = absent_tests_.load();
    while (left != 0) {
      if (left < 0) return false;
      if (absent_tests_.compare_exchange_weak(left, left - 1)) return false;
    }
    return disk_files().root_present(root);
  }

 private:
  mutable std::mutex lock_;
  mutable std::map<std::string, std::pair<int, int>> failures_;
  std::string throw_on_;
  std::string during_name_;
  std::size_t during_piece_ = 0;
  std::function<void(std::uint64_t)> during_;
  mutable std::atomic<int> attempts_{0};
  mutable std::atomic<int> root_tests_{0};
  mutable std::atomic<int> absent_tests_{0};
  mutable std::atomic<int> flush_error_{0};
  mutable std::atomic<int> flushes_{0};
};

}  // namespace quorvel::test

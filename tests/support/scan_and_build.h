// A test fixture that drives the core as the page does: a scan, the selection sizes and a full
// build through the dispatcher, waiting for the build's "finished" event.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/command_call.h"
#include "support/scan_test_support.h"
#include "support/selection_args.h"

namespace quorvel::test {

// Every regular file below `root` (links not followed) with its length, by relative path.
inline std::map<std::string, std::uintmax_t> files_below(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  // Paths are keyed by their generic relative form, so separators are always '/'; without an error
  // code the iterator throws if a folder cannot be read.
  std::map<std::string, std::uintmax_t> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file() && !it->is_symlink())
      out[it->path().lexically_relative(root).generic_string()] = it->file_size();
  return out;
}

class ScanAndBuild : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  void SetUp() override {
    // The callback may run on the thread that emits, so the counter and last event are guarded by
    // the mutex; only "finished" progress events are kept.
    sub_ = core_->events.subscribe([this](const std::string& event, const std::string& payload) {
      if (event != "copy://progress") return;
      json j = json::parse(payload);
      std::lock_guard lock(mutex_);
      if (j["kind"] == "finished") {
        last_finished_ = j;
        ++finished_;
        cv_.notify_all();
      }
    });
  }
  // Unsubscribing here keeps the callback, which holds `this`, from staying registered after the
  // fixture is gone.
  void TearDown() override { core_->events.unsubscribe(sub_); }

  json call(const std::string& cmd, json args) {
    auto r = call_command(core_, cmd, std::move(args));
    // EXPECT rather than ASSERT lets the test go on; a missing reply yields a null JSON value.
    EXPECT_TRUE(r.reply && r.reply->ok) << cmd << ": " << (r.reply ? r.reply->body : "no reply");
    return r.reply ? r.reply->value() : json();
  }
  json scan(const std::filesystem::path& source) { return call("cmd_scan_source", {{"source", source.string()}}); }
  json sizes(const Selection& sel) { return call("cmd_compute_selection_sizes", {{"args", {{"selection", selection_arg(sel)}}}}); }
  json sizes(const std::vector<std::string>& wheels) { return sizes(checked_selection(wheels)); }
  // A full build; returns the "finished" event.
  json build(const Selection& sel, const std::filesystem::path& dest) {
    // The count is read before the command starts, so a finish arriving before the wait begins
    // still counts: with before = 1, the wait ends once finished_ reaches 2.
    std::size_t before;
    {
      std::lock_guard lock(mutex_);
      before = finished_;
    }
    call("cmd_start_copy", {{"selection", selection_arg(sel)}, {"dest", dest.string()}});
    std::unique_lock lock(mutex_);
    // After 60 seconds the expectation fails, and the last finished event of an earlier build, or
    // null, is returned.
    EXPECT_TRUE(cv_.wait_for(lock, std::chrono::seconds(60), [&] { return finished_ > before; }));
    return last_finished_;
  }
  json build(const std::vector<std::string>& wheels, const std::filesystem::path& dest) {
    return build(checked_selection(wheels), dest);
  }

  ScopedTempFolder log_dir_;
  // Members are built in declaration order, so TMPDIR already points at log_dir_ when the core is
  // made, and the core is destroyed before TMPDIR is restored.
  std::shared_ptr<ShellCore> core_ = make_core();

 private:
  std::uint64_t sub_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t finished_ = 0;
  json last_finished_;
};

}  // namespace quorvel::test

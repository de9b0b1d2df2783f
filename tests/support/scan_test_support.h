// Shared pieces of the scan tests: a sink that records events, the scan log redirected into the
// test's own temporary folder, log messages without their stamps, and a tree snapshot that
// shows whether anything in a source was written.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/event_sink.h"
#include "support/temp_dir.h"

namespace quorvel::test {

struct RecordingSink : EventSink {
  mutable std::mutex mutex;
  mutable std::vector<std::pair<std::string, std::string>> events;
  void emit(std::string_view event, std::string payload) const override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), std::move(payload));
  }
};

// Points TMPDIR (and so the scan log) at a folder of the test's own while it lives.
class ScopedTempFolder {
 public:
  ScopedTempFolder() {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  ~ScopedTempFolder() {
    if (saved_) ::setenv("TMPDIR", saved_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::optional<std::string> saved_;
};

// The messages of a log text, each line checked for its "[" + 12 columns + "s] " stamp.
inline std::vector<std::string> log_messages(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    EXPECT_EQ(line.substr(0, 1), "[") << line;
    EXPECT_EQ(line.substr(13, 3), "s] ") << line;
    out.push_back(line.size() > 16 ? line.substr(16) : "");
    start = end + 1;
  }
  return out;
}

// Every entry below `root` (links not followed) with its kind, size, mode and modification time.
inline std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    out[it->path().string()] = std::to_string(st.st_mode) + "/" + std::to_string(st.st_size) + "/" +
                               std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  return out;
}

inline std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace quorvel::test

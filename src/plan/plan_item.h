// One entry of the copy plan: a file to copy or a generated file to write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel {

struct PlanItem {
  // The two folders a run of copies goes from and to, as texts that end in a separator (or are
  // empty, or hold a whole path): shared by every file planned from them, so that a plan of a
  // large folder keeps one name per file rather than two whole paths.
  struct Folders {
    std::string src;
    std::string dst;
  };
  class Copy {
   public:
    // The source is `folders.src + rel`, the destination `folders.dst + rel`.
    Copy(std::shared_ptr<const Folders> folders, std::string rel, std::uint64_t size)
        : size(size), folders_(std::move(folders)), rel_(std::move(rel)) {}
    // Two whole paths; they share the folders' texts only when the last names are the same.
    Copy(const std::filesystem::path& src, const std::filesystem::path& dst, std::uint64_t size);

    std::string src_text() const { return folders_->src + rel_; }
    std::string dst_text() const { return folders_->dst + rel_; }
    std::filesystem::path src() const { return src_text(); }
    std::filesystem::path dst() const { return dst_text(); }

    std::uint64_t size = 0;  // the source's length while planning, 0 when unreadable
    friend bool operator==(const Copy& a, const Copy& b) {
      return a.size == b.size && a.src_text() == b.src_text() && a.dst_text() == b.dst_text();
    }

   private:
    std::shared_ptr<const Folders> folders_;
    std::string rel_;
  };
  // Only the generated main-menu lists are written rather than copied.
  struct Write {
    std::filesystem::path dst;
    std::string contents;
    friend bool operator==(const Write&, const Write&) = default;
  };

  std::variant<Copy, Write> value;
  friend bool operator==(const PlanItem&, const PlanItem&) = default;
};

using Plan = std::vector<PlanItem>;

// The components of a relative path as display texts (invalid UTF-8 shown as U+FFFD), the
// form the media rules judge a walked file by: folders down to the file, then its name.
std::vector<std::string> path_components(const std::filesystem::path& rel);

// The components of a walked file's relative text, formed on first use only: most plans apply
// no rule that needs them.
class LazyComponents {
 public:
  explicit LazyComponents(std::string_view rel) : rel_(rel) {}
  const std::vector<std::string>& get() {
    if (!parts_) parts_ = path_components(std::filesystem::path(rel_));
    return *parts_;
  }

 private:
  std::string_view rel_;
  std::optional<std::vector<std::string>> parts_;
};

}  // namespace quorvel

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

#include "plan/item_texts.h"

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
    Copy(std::shared_ptr<const Folders> folders, std::string_view rel, std::uint64_t size)
        : size(size), folders_(std::move(folders)), rel_(rel) {}
    // Two whole paths; they share the folders' texts only when the last names are the same.
    Copy(const std::filesystem::path& src, const std::filesystem::path& dst, std::uint64_t size);

    std::string src_text() const { return joined(folders_->src); }
    std::string dst_text() const { return joined(folders_->dst); }
    std::filesystem::path src() const { return src_text(); }
    std::filesystem::path dst() const { return dst_text(); }

    std::uint64_t size = 0;  // the source's length while planning, 0 when unreadable
    friend bool operator==(const Copy& a, const Copy& b) {
      return a.size == b.size && a.src_text() == b.src_text() && a.dst_text() == b.dst_text();
    }

   private:
    std::string joined(const std::string& folder) const {
      const std::string_view rel = rel_.view();
      std::string text;
      text.reserve(folder.size() + rel.size());
      return text.append(folder).append(rel);
    }

    std::shared_ptr<const Folders> folders_;
    CompactText rel_;  // most names fit in place
  };
  // Only the generated main-menu lists are written rather than copied; their text is held
  // behind a pointer so that a plan's many copies are no larger for it.
  struct Write {
    std::filesystem::path dst;
    HeldText contents;
    friend bool operator==(const Write&, const Write&) = default;
  };

  std::variant<Copy, Write> value;
  friend bool operator==(const PlanItem&, const PlanItem&) = default;
};

// A plan of a million files holds a million items: 56 bytes each (a copy's alternative no larger
// than a write's) where two strings and a shared pointer took 72.
static_assert(sizeof(PlanItem) <= 56);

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

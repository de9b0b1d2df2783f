// One entry of the copy plan: a file to copy or a generated file to write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel {

struct PlanItem {
  struct Copy {
    std::filesystem::path src;
    std::filesystem::path dst;
    std::uint64_t size = 0;  // the source's length while planning, 0 when unreadable
    friend bool operator==(const Copy&, const Copy&) = default;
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

// Splits "|"-separated setting values.
#include "velarro/split_list.h"

#include "velarro/unicode_text.h"

namespace quorvel::velarro {

// The loop bound is start <= size, so the part after the last bar is still read. An empty value
// yields one empty part, which is dropped, so the result is empty.
std::vector<std::string> split_bar_list(std::string_view value) {
  std::vector<std::string> out;
  for (std::size_t start = 0; start <= value.size();) {
    std::size_t bar = value.find('|', start);
    if (bar == std::string_view::npos) bar = value.size();
    auto part = trim_unicode(value.substr(start, bar - start));
    if (!part.empty()) out.emplace_back(part);
    start = bar + 1;
  }
  return out;
}

}  // namespace quorvel::velarro

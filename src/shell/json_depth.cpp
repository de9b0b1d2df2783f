// Depth-checking SAX pre-scan, then the ordinary parse.
#include "shell/json_depth.h"

#include <fmt/format.h>

namespace quorvel {
namespace {

struct DepthScan {
  using json = nlohmann::json;
  std::size_t max_depth = 0;
  std::size_t depth = 0;
  bool too_deep = false;
  std::string error;

  bool open() {
    if (++depth <= max_depth) return true;
    too_deep = true;
    return false;
  }
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool string(json::string_t&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return open(); }
  bool key(json::string_t&) { return true; }
  bool end_object() {
    --depth;
    return true;
  }
  bool start_array(std::size_t) { return open(); }
  bool end_array() {
    --depth;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error = e.what();
    return false;
  }
};

}  // namespace

std::expected<nlohmann::json, std::string> parse_json_within_depth(std::string_view text, std::size_t max_depth) {
  DepthScan scan;
  scan.max_depth = max_depth;
  if (!nlohmann::json::sax_parse(text, &scan)) {
    if (scan.too_deep) return std::unexpected(fmt::format("JSON nested deeper than {} levels", max_depth));
    return std::unexpected(scan.error.empty() ? std::string("not JSON") : scan.error);
  }
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) return std::unexpected(std::string("not JSON"));
  return doc;
}

}  // namespace quorvel

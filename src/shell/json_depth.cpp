// One pass: nlohmann's own tree builder behind a handler that counts depth and stops the read
// at the first level too deep.
#include "shell/json_depth.h"

#include <fmt/format.h>

namespace quorvel {
namespace {

using json = nlohmann::json;
// The library's tree builder, the one json::parse uses; only its SAX calls are used here.
using TreeBuilder = nlohmann::detail::json_sax_dom_parser<json>;

// Passes every SAX event on to the library's tree builder, counting open arrays and objects;
// returning false from any call makes sax_parse stop at once.
class DepthCheckedBuilder {
 public:
  // The builder is built with exceptions off, so a syntax error reaches parse_error() instead of
  // throwing.
  DepthCheckedBuilder(json& root, std::size_t max_depth) : builder_(root, false), max_depth_(max_depth) {}

  bool too_deep() const { return too_deep_; }
  const std::string& error() const { return error_; }

  bool null() { return builder_.null(); }
  bool boolean(bool v) { return builder_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return builder_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return builder_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) { return builder_.number_float(v, s); }
  bool string(json::string_t& v) { return builder_.string(v); }
  bool binary(json::binary_t& v) { return builder_.binary(v); }
  // open() is checked first, so a level past the limit is refused before the builder creates that
  // container: with max_depth 2, "[[[" stops at the third '['.
  bool start_object(std::size_t n) { return open() && builder_.start_object(n); }
  bool key(json::string_t& k) { return builder_.key(k); }
  bool end_object() {
    --depth_;
    return builder_.end_object();
  }
  bool start_array(std::size_t n) { return open() && builder_.start_array(n); }
  bool end_array() {
    --depth_;
    return builder_.end_array();
  }
  // Records the library's message and stops the read; the position and token arguments go unused.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

 private:
  bool open() {
    // depth_ counts the containers now open; a max_depth of 0 refuses every object and array and
    // accepts only a scalar document.
    if (++depth_ <= max_depth_) return true;
    too_deep_ = true;
    return false;
  }

  TreeBuilder builder_;
  std::size_t max_depth_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
  std::string error_;
};

}  // namespace

std::expected<nlohmann::json, std::string> parse_json_within_depth(std::string_view text, std::size_t max_depth) {
  json doc;
  DepthCheckedBuilder builder(doc, max_depth);
  if (!json::sax_parse(text, &builder)) {
    if (builder.too_deep()) return std::unexpected(fmt::format("JSON nested deeper than {} levels", max_depth));
    // A failure that recorded neither a depth refusal nor a message falls back to "not JSON".
    return std::unexpected(builder.error().empty() ? std::string("not JSON") : builder.error());
  }
  return doc;
}

}  // namespace quorvel

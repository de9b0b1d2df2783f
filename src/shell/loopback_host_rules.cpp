// Request framing and bearer rules of the loopback host.
#include "shell/loopback_host_rules.h"

#include <algorithm>
#include <cctype>

#include <boost/beast/core/string.hpp>

namespace quorvel {
namespace http = boost::beast::http;

std::optional<HttpRefusal> framing_refusal(const http::request_header<>& header) {
  // A second copy of one of these could be read differently by a check and by what acts on it.
  for (http::field f : {http::field::host, http::field::origin, http::field::authorization,
                        http::field::content_length, http::field::content_encoding}) {
    if (header.count(f) > 1) return HttpRefusal{400, "repeated header\n"};
  }
  if (header.count(http::field::transfer_encoding) > 0) {
    // Anything but the one coding the parser undoes would leave the body unframed.
    auto te = header[http::field::transfer_encoding];
    if (header.count(http::field::transfer_encoding) > 1 || !boost::beast::iequals(te, "chunked"))
      return HttpRefusal{501, "transfer coding not implemented\n"};
  }
  return std::nullopt;
}

bool names_unsupported_version(std::string_view request_start) {
  const std::size_t end = request_start.find("\r\n");
  if (end == std::string_view::npos) return false;
  std::string_view line = request_start.substr(0, end);
  const std::size_t first = line.find(' '), last = line.rfind(' ');
  if (first == 0 || first == std::string_view::npos || last == first + 1 || last == first) return false;
  const std::string_view method = line.substr(0, first), target = line.substr(first + 1, last - first - 1);
  const std::string_view version = line.substr(last + 1);
  auto token_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  };
  if (!std::all_of(method.begin(), method.end(), token_char)) return false;
  if (target.find_first_of(" \t") != std::string_view::npos) return false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (version.size() != 8 || !version.starts_with("HTTP/") || !digit(version[5]) || version[6] != '.' || !digit(version[7]))
    return false;
  return version != "HTTP/1.0" && version != "HTTP/1.1";
}

std::optional<std::string_view> bearer_credentials(std::string_view authorization) {
  constexpr std::string_view scheme = "bearer";
  if (authorization.size() <= scheme.size() || authorization[scheme.size()] != ' ') return std::nullopt;
  if (!boost::beast::iequals(boost::beast::string_view(authorization.data(), scheme.size()), "bearer")) return std::nullopt;
  const std::size_t start = authorization.find_first_not_of(' ', scheme.size());
  if (start == std::string_view::npos) return std::nullopt;
  return authorization.substr(start);
}

}  // namespace quorvel

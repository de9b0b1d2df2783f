// Request framing, token and routing rules of the loopback host.
#include "shell/loopback_host_rules.h"

#include <algorithm>
#include <cctype>

#include <boost/beast/core/string.hpp>
#include <fmt/format.h>

namespace quorvel {
namespace http = boost::beast::http;

namespace {

// Gives the value 0 to 15 of one hex digit in either letter case, or -1 for any other character;
// percent_decoded uses the -1 to leave a bad escape as it is.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Copies only the pointer and length, so the view points into the header's own storage and is
// valid only while that header lives.
std::string_view sv(boost::beast::string_view s) { return {s.data(), s.size()}; }

}  // namespace

std::optional<HttpRefusal> framing_refusal(const http::request_header<>& header) {
  // A second copy of one of these could be read differently by a check and by what acts on it.
  for (http::field f : {http::field::host, http::field::origin, http::field::authorization,
                        http::field::content_length, http::field::content_encoding}) {
    if (header.count(f) > 1) return HttpRefusal{400, "repeated header\n"};
  }
  // Only one Transfer-Encoding field whose whole value is "chunked", in any case, passes; "gzip,
  // chunked" or two such fields get 501.
  if (header.count(http::field::transfer_encoding) > 0) {
    // Anything but the one coding the parser undoes would leave the body unframed.
    auto te = header[http::field::transfer_encoding];
    if (header.count(http::field::transfer_encoding) > 1 || !boost::beast::iequals(te, "chunked"))
      return HttpRefusal{501, "transfer coding not implemented\n"};
  }
  return std::nullopt;
}

// Example: "PRI * HTTP/2.0\r\n" gives first 3 and last 5, so the method is "PRI", the target "*"
// and the version "HTTP/2.0", and the result is true. Without a CRLF in the bytes so far, the
// result is false.
bool names_unsupported_version(std::string_view request_start) {
  const std::size_t end = request_start.find("\r\n");
  if (end == std::string_view::npos) return false;
  std::string_view line = request_start.substr(0, end);
  const std::size_t first = line.find(' '), last = line.rfind(' ');
  // Refuses an empty method (leading blank), a line with one blank (last == first) and an empty
  // target (two adjacent blanks at the end); extra blanks inside the target are caught below.
  if (first == 0 || first == std::string_view::npos || last == first + 1 || last == first) return false;
  const std::string_view method = line.substr(0, first), target = line.substr(first + 1, last - first - 1);
  const std::string_view version = line.substr(last + 1);
  auto token_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  };
  if (!std::all_of(method.begin(), method.end(), token_char)) return false;
  if (target.find_first_of(" \t") != std::string_view::npos) return false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Only "HTTP/" plus digit, dot, digit is recognized; "HTTP/2" or "HTTP/1.10" stay ordinary
  // malformed requests (400).
  if (version.size() != 8 || !version.starts_with("HTTP/") || !digit(version[5]) || version[6] != '.' || !digit(version[7]))
    return false;
  // A 1.0 or 1.1 request that the parser still refused is malformed, not an unsupported version.
  return version != "HTTP/1.0" && version != "HTTP/1.1";
}

// The scheme name takes six characters and must be followed by a blank: "Bearer  abc" gives "abc",
// while "Bearer " alone and "Bearer\tabc" give none. Trailing blanks stay part of the credentials.
std::optional<std::string_view> bearer_credentials(std::string_view authorization) {
  constexpr std::string_view scheme = "bearer";
  if (authorization.size() <= scheme.size() || authorization[scheme.size()] != ' ') return std::nullopt;
  if (!boost::beast::iequals(boost::beast::string_view(authorization.data(), scheme.size()), "bearer")) return std::nullopt;
  const std::size_t start = authorization.find_first_not_of(' ', scheme.size());
  if (start == std::string_view::npos) return std::nullopt;
  return authorization.substr(start);
}

// Example: "a%2Fb+c" gives "a/b c", and a trailing "%4" or a "%zz" is kept literally. A decoded
// "%2B" becomes '+', because only a literal '+' turns into a blank.
std::string percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
      i += 2;
    } else {
      out += s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

// Parts split on '&'; the name is what comes before the first '='. With "a=1&tok%65n=x%20y", the
// name "token" matches after decoding and gives "x y". Empty parts never match a non-empty name,
// and later repeats of the name are ignored.
std::optional<std::string> query_param(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    std::size_t eq = part.find('=');
    if (percent_decoded(part.substr(0, eq)) == name)
      return eq == std::string_view::npos ? std::string() : percent_decoded(part.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// A length mismatch returns at once, so the time tells only the length. Equal lengths always walk
// every byte, OR-ing the XOR differences instead of stopping at the first one.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Exact string comparison: a Host without its port, in other letter cases, or as "[::1]:PORT" is
// refused. An Origin header that is present but empty counts as given and fails.
bool host_allowed(std::string_view host, std::optional<std::string_view> origin, int port) {
  if (host != fmt::format("127.0.0.1:{}", port) && host != fmt::format("localhost:{}", port)) return false;
  return !origin || *origin == fmt::format("http://127.0.0.1:{}", port) || *origin == fmt::format("http://localhost:{}", port);
}

// A wrong Bearer value does not stop the query check, so either carrier alone is enough.
bool token_given(std::string_view authorization, std::string_view query, std::string_view token) {
  if (auto bearer = bearer_credentials(authorization); bearer && same_secret(*bearer, token)) return true;
  auto q = query_param(query, "token");
  return q && same_secret(*q, token);
}

// The framing check comes first, so a request with two Host fields is refused before either one is
// trusted.
RequestRoute route_request(const http::request_header<>& header, bool has_body, int port, std::string_view token) {
  using To = RequestRoute::To;
  auto refused = [](unsigned status, std::string_view text) { return RequestRoute{To::refusal, {}, {status, text}}; };
  if (auto refusal = framing_refusal(header)) return RequestRoute{To::refusal, {}, *refusal};
  std::optional<std::string_view> origin;
  if (header.find(http::field::origin) != header.end()) origin = sv(header[http::field::origin]);
  if (!host_allowed(sv(header[http::field::host]), origin, port)) return refused(403, "forbidden\n");
  std::string_view target = sv(header.target());
  std::size_t q = target.find('?');
  std::string_view path = target.substr(0, q);
  std::string_view query = q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
  // The token guards only these two paths; page files need only an allowed Host.
  const bool guarded = path == "/ipc" || path == "/events";
  if (guarded && !token_given(sv(header[http::field::authorization]), query, token))
    return refused(401, "missing or wrong token\n");
  // This comes after the token check, so a client without the token gets 401 even for a compressed
  // body.
  if (auto enc = header[http::field::content_encoding]; !enc.empty() && !boost::beast::iequals(enc, "identity"))
    return refused(415, "compressed request bodies are not accepted\n");
  // POST /ipc reads a body even when the parser expects none.
  if (path == "/ipc" && header.method() == http::verb::post) return {To::ipc_body, path};
  // Any other request with a body is refused: a POST elsewhere, or a GET /events that sends one.
  if (has_body) return refused(400, "unexpected request body\n");
  if (path == "/events" && header.method() == http::verb::get) return {To::event_stream, path};
  // A GET of /ipc, and any non-GET method such as HEAD, falls through to 404.
  if (header.method() == http::verb::get && !guarded) return {To::page, path};
  return refused(404, "not found\n");
}

}  // namespace quorvel

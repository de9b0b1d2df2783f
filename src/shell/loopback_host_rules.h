// The loopback host's rules for a request's header, as pure functions: which framings it refuses
// before anything runs, and how the bearer token is read from `Authorization`.
#pragma once

#include <optional>
#include <string_view>

#include <boost/beast/http/message.hpp>

namespace quorvel {

// A status and a one-line text for a request the host will not take.
struct HttpRefusal {
  unsigned status;
  std::string_view text;
};

// A repeated `Host`, `Origin`, `Authorization`, `Content-Length` or `Content-Encoding` (400);
// a transfer coding other than plain "chunked" (501). The parser itself has refused
// conflicting or malformed lengths by then.
std::optional<HttpRefusal> framing_refusal(const boost::beast::http::request_header<>& header);

// Whether a request the parser refused begins with a well-formed request line of an HTTP
// version other than 1.0 and 1.1 ("PRI * HTTP/2.0"), which is answered 505 rather than 400.
bool names_unsupported_version(std::string_view request_start);

// The credentials of an `Authorization` value of the "Bearer" scheme, whose name is matched in
// any letter case and followed by one or more blanks; none for another scheme or no credentials.
std::optional<std::string_view> bearer_credentials(std::string_view authorization);

// The headers that keep the page from being framed, sniffed or named in a referrer.
struct HardeningHeader {
  std::string_view name;
  std::string_view value;
};
inline constexpr HardeningHeader page_hardening_headers[] = {
    {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
};

}  // namespace quorvel

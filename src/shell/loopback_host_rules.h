// The loopback host's rules for a request's header, as pure functions: which framings it refuses
// before anything runs, how the token is read and compared, and where a request goes.
#pragma once

#include <optional>
#include <string>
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

// `%XX` escapes decoded and `+` read as a blank, as in a form-encoded query; a `%` not
// followed by two hex digits stays as it is.
std::string percent_decoded(std::string_view s);

// The decoded value of the first parameter named `name` (after decoding) in a query string:
// "" for a bare name, none when absent.
std::optional<std::string> query_param(std::string_view query, std::string_view name);

// Whether two secrets are equal, in a time that depends on their length only.
bool same_secret(std::string_view a, std::string_view b);

// Whether a request's `Host` (and its `Origin`, when it has one) names this host on `port`:
// a page elsewhere that talks to 127.0.0.1 through a name of its own is refused.
bool host_allowed(std::string_view host, std::optional<std::string_view> origin, int port);

// Whether the request carries `token`, as "Bearer" credentials or as the query's "token".
bool token_given(std::string_view authorization, std::string_view query, std::string_view token);

// Where a request goes once its header is read, or the refusal it gets.
struct RequestRoute {
  enum class To { refusal, ipc_body, event_stream, page };
  To to;
  std::string_view path;     // the target without its query (pointing into the header)
  HttpRefusal refusal = {};  // for `refusal`
};

// The decision on a request's header: its framing, host, token and coding are checked in that
// order; then POST /ipc reads its body, GET /events opens a stream and any other GET outside
// those two is a page file. `has_body`: the parser expects a body.
RequestRoute route_request(const boost::beast::http::request_header<>& header, bool has_body, int port,
                           std::string_view token);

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

// The loopback host's header rules on their own: query decoding, the token, the host check and
// where each request goes, as tables of cases.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/loopback_host_rules.h"

namespace quorvel {
namespace {

namespace http = boost::beast::http;

// The cases pin the decoding rules. A plus becomes a space, and a percent followed by two hex
// digits of either case becomes that byte. A percent that does not begin a full two-digit escape
// is kept as written, so in "%%41" the first percent stays and the second escape decodes to "A". A
// decoded zero byte stays inside the result, so that expectation is built with an explicit length
// of 2.
TEST(LoopbackHostRules, PercentDecoding) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"a%20b", "a b"},
      {"a+b", "a b"},
      {"%2B", "+"},             // an escaped plus stays a plus
      {"%e2%82%AC", "\xe2\x82\xac"},  // either letter case
      {"100%", "100%"},         // a lone % at the end
      {"%4", "%4"},             // one digit only
      {"%zz9", "%zz9"},         // not hex
      {"%%41", "%A"},
      {"%00x", std::string("\0x", 2)},
      {"", ""},
  };
  // Streaming the input after the expectation names the failing case, because every case shares
  // this one line.
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decoded(in), out) << in;
}

TEST(LoopbackHostRules, QueryParameters) {
  // The expected value is nullopt when the parameter is absent. It is an empty string when the
  // parameter is present but has no value.
  struct Case {
    std::string query, name;
    std::optional<std::string> value;
  };
  // The cases show several rules. The first of two matching parameters wins. A bare name, or a
  // name followed by "=", gives an empty string rather than nullopt. Names must match whole, so
  // "tokens" and "xtoken" do not match. Empty pieces between ampersands are skipped.
  const Case cases[] = {
      {"token=abc", "token", "abc"},
      {"a=1&token=abc&b=2", "token", "abc"},
      {"token=first&token=second", "token", "first"},
      {"tok%65n=abc", "token", "abc"},  // the name is decoded before it is compared
      {"token=a%26b", "token", "a&b"},  // so is the value
      {"token", "token", ""},
      {"token=", "token", ""},
      {"tokens=abc&xtoken=abc", "token", std::nullopt},
      {"", "token", std::nullopt},
      {"&&token=x&", "token", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(query_param(c.query, c.name), c.value) << c.query;
}

// same_secret compares the full length and every byte, so a one-letter case change, a prefix, a
// longer string and an empty string all differ.
TEST(LoopbackHostRules, SecretsAreEqualOnlyWhenEveryByteIs) {
  EXPECT_TRUE(same_secret("secret", "secret"));
  EXPECT_TRUE(same_secret("", ""));
  // The last view is built with length 6 so that its trailing zero byte is part of it. It shares
  // five bytes with "secret" but must still differ.
  const std::string_view others[] = {"secreT", "Secret", "secre", "secrets", "", std::string_view("secre\0", 6)};
  for (std::string_view other : others) EXPECT_FALSE(same_secret("secret", other)) << other;
}

// The header's scheme word matches without regard to case, and extra spaces before the token are
// skipped. The query value is percent-decoded before it is compared, so the escaped form counts
// once decoded. A wrong Bearer value does not cancel a correct query token. A different scheme, a
// prefix of the token, or an empty query value never counts.
TEST(LoopbackHostRules, TheTokenComesAsBearerOrInTheQuery) {
  struct Case {
    std::string authorization, query;
    bool given;
  };
  const Case cases[] = {
      {"Bearer tok", "", true},
      {"bearer   tok", "", true},
      {"", "token=tok", true},
      {"", "x=1&token=t%6Fk", true},
      {"Bearer wrong", "token=tok", true},  // either place will do
      {"Bearer wrong", "", false},
      {"Basic tok", "", false},
      {"Bearer tok2", "token=to", false},
      {"", "", false},
      {"", "token=", false},
  };
  for (const auto& c : cases) EXPECT_EQ(token_given(c.authorization, c.query, "tok"), c.given) << c.authorization << "|" << c.query;
}

TEST(LoopbackHostRules, OnlyThisHostsNamesAreAllowed) {
  struct Case {
    std::string host;
    std::optional<std::string> origin;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", std::nullopt, true},
      {"localhost:8080", std::nullopt, true},
      {"127.0.0.1:8080", "http://localhost:8080", true},
      {"localhost:8080", "http://127.0.0.1:8080", true},
      {"127.0.0.1:8081", std::nullopt, false},
      {"127.0.0.1", std::nullopt, false},
      {"evil.example:8080", std::nullopt, false},
      {"127.0.0.1:8080", "http://evil.example", false},
      {"127.0.0.1:8080", "https://127.0.0.1:8080", false},
      {"127.0.0.1:8080", "", false},  // an empty Origin is still one
      {"", std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Each case keeps an owning string, so the view is built per case. Nullopt stays nullopt and
    // means no Origin header at all.
    std::optional<std::string_view> origin;
    if (c.origin) origin = *c.origin;
    EXPECT_EQ(host_allowed(c.host, origin, 8080), c.allowed) << c.host << " " << c.origin.value_or("-");
  }
}

// Only the header, whether a body follows, the port and the token decide the route. The cases fix
// the order of checks. A repeated Host is 400 before anything else, and a foreign Host or Origin
// is 403 before the token gives 401. Any Content-Encoding other than identity, in any case, is
// 415. A body where none belongs is 400 before the method is checked, so POST / with a body is 400
// but without one is 404.
TEST(LoopbackHostRules, EachRequestGoesWhereItsHeaderSays) {
  using To = RequestRoute::To;
  struct Case {
    http::verb method;
    std::string target;
    std::vector<std::pair<http::field, std::string>> fields;
    bool has_body;
    To to;
    // The status is compared only for refusals and the path only for pages. Other rows leave these
    // at 0 and "".
    unsigned status;  // of a refusal
    std::string path;  // of a page
  };
  // The Host names port 9000, the same port passed to route_request, so it counts as this host
  // unless a case overrides it.
  const std::pair<http::field, std::string> host{http::field::host, "127.0.0.1:9000"};
  const std::pair<http::field, std::string> bearer{http::field::authorization, "Bearer tok"};
  const Case cases[] = {
      {http::verb::get, "/", {host}, false, To::page, 0, "/"},
      {http::verb::get, "/assets/x.js?v=1", {host}, false, To::page, 0, "/assets/x.js"},
      {http::verb::post, "/ipc", {host, bearer}, true, To::ipc_body, 0, ""},
      {http::verb::post, "/ipc?token=tok", {host}, true, To::ipc_body, 0, ""},
      {http::verb::get, "/events?token=tok", {host}, false, To::event_stream, 0, ""},
      {http::verb::get, "/events", {host, bearer}, false, To::event_stream, 0, ""},
      // The token guards the commands and the stream, not the page.
      {http::verb::post, "/ipc", {host}, true, To::refusal, 401, ""},
      {http::verb::get, "/events?token=nope", {host}, false, To::refusal, 401, ""},
      // A foreign host is refused before the token is looked at.
      {http::verb::post, "/ipc", {{http::field::host, "evil:9000"}, bearer}, true, To::refusal, 403, ""},
      {http::verb::get, "/", {host, {http::field::origin, "http://evil"}}, false, To::refusal, 403, ""},
      {http::verb::get, "/", {host, host}, false, To::refusal, 400, ""},  // framing before all
      {http::verb::post, "/ipc", {host, bearer, {http::field::content_encoding, "br"}}, true, To::refusal, 415, ""},
      {http::verb::post, "/ipc", {host, bearer, {http::field::content_encoding, "Identity"}}, true, To::ipc_body, 0, ""},
      {http::verb::post, "/", {host}, true, To::refusal, 400, ""},
      {http::verb::get, "/events?token=tok", {host}, true, To::refusal, 400, ""},
      {http::verb::get, "/ipc?token=tok", {host}, false, To::refusal, 404, ""},
      {http::verb::post, "/events?token=tok", {host}, false, To::refusal, 404, ""},
      {http::verb::delete_, "/", {host}, false, To::refusal, 404, ""},
      {http::verb::post, "/", {host}, false, To::refusal, 404, ""},
  };
  for (const auto& c : cases) {
    http::request_header<> header;
    header.method(c.method);
    header.target(c.target);
    // insert rather than set adds a second field when Host is listed twice, which is how the 400
    // duplicate case arises.
    for (const auto& [f, v] : c.fields) header.insert(f, v);
    const RequestRoute route = route_request(header, c.has_body, 9000, "tok");
    const std::string what = std::string(http::to_string(c.method)) + " " + c.target;
    EXPECT_EQ(route.to, c.to) << what;
    if (c.to == To::refusal) {
      EXPECT_EQ(route.refusal.status, c.status) << what;
    }
    if (c.to == To::page) {
      EXPECT_EQ(route.path, c.path) << what;
    }
  }
}

}  // namespace
}  // namespace quorvel

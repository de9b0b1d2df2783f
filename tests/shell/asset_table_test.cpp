// The embedded page table as the embedder builds it: paths, content types, Brotli round trip,
// the script's SHA-256 source expression.
#include <gtest/gtest.h>

#include <set>

#include "shell/asset_table.h"
#include "support/sha256.h"
#include "support/test_page.h"

namespace quorvel {
namespace {

// Comparing sets makes the check independent of table order, and it requires exactly these three
// path and type pairs with nothing extra; the test page also carries no page hashes.
TEST(AssetTable, EmbedsEachFileUnderItsRequestPathWithItsType) {
  const AssetTable& t = test_page_assets();
  std::set<std::pair<std::string, std::string>> got;
  for (const auto& f : t.files) got.insert({std::string(f.path), std::string(f.content_type)});
  std::set<std::pair<std::string, std::string>> want = {{"/index.html", "text/html"},
                                                        {"/assets/index-test.js", "text/javascript"},
                                                        {"/assets/index-test.css", "text/css"}};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(t.page_hashes.empty());
}

// serve_asset decompresses on each request, so the body checks below see the decoded text, not the
// stored Brotli bytes.
TEST(AssetTable, ServesDecompressedBytes) {
  const AssetTable& t = test_page_assets();
  auto html = serve_asset(t, "/index.html");
  ASSERT_TRUE(html);
  EXPECT_EQ(html->content_type, "text/html");
  EXPECT_TRUE(html->body.starts_with("<!doctype html>"));
  EXPECT_NE(html->body.find("<div id=\"app\"></div>"), std::string::npos);
  auto js = serve_asset(t, "/assets/index-test.js");
  ASSERT_TRUE(js);
  EXPECT_NE(js->body.find("test page \u2713"), std::string::npos);  // UTF-8 survives
  // A stored stream that is shorter than what it serves shows the table really holds compressed
  // data for every file.
  for (const auto& f : t.files) EXPECT_LT(f.brotli.size(), serve_asset(t, f.path)->body.size()) << f.path;
}

TEST(AssetTable, CarriesTheScriptsHashAsASourceExpression) {
  const AssetTable& t = test_page_assets();
  auto js = serve_asset(t, "/assets/index-test.js");
  ASSERT_TRUE(js);
  // A 53-character source expression fits a quoted CSP hash: the quote, "sha256-" and 44 base64
  // characters for 32 bytes, then the closing quote.
  EXPECT_EQ(t.script_csp_hash.size(), 53u);
  EXPECT_EQ(t.script_csp_hash, test::sha256_source(js->body));
}

TEST(AssetTable, UnknownPathsAndDamagedDataServeNothing) {
  const AssetTable& t = test_page_assets();
  // Lookup is an exact string match, so case changes, dot segments, trailing slashes and paths
  // without the leading slash all miss.
  for (auto path : {"", "/", "index.html", "/assets/", "/assets/index-test.js/", "/INDEX.HTML", "/../index.html"})
    EXPECT_FALSE(serve_asset(t, path)) << path;

  static const unsigned char junk[] = {0xff, 0x00, 0x13, 0x37};
  // A known path with undecodable data must serve nothing, so a hit in the table alone does not
  // make a response.
  static const EmbeddedAsset bad[] = {{"/index.html", "text/html", junk}};
  EXPECT_FALSE(serve_asset(AssetTable{bad, "", {}}, "/index.html"));
  // A stream cut short is no complete file either.
  const auto& good = t.files.front();
  static std::vector<unsigned char> cut;
  cut.assign(good.brotli.begin(), good.brotli.end() - 1);
  const EmbeddedAsset truncated[] = {{good.path, good.content_type, cut}};
  // Only the final byte is dropped, and the real path and type are kept, so the missing end of the
  // stream is the only reason nothing is served.
  EXPECT_FALSE(serve_asset(AssetTable{truncated, "", {}}, good.path));
}

}  // namespace
}  // namespace quorvel

// The page embedded into the product: the document and its script and stylesheet, referenced by
// the document under the paths the table holds, with the script's hash. Skipped while the
// build has no page to embed.
#include <gtest/gtest.h>

#include "app/page_assets.h"
#include "support/sha256.h"

namespace quorvel {
namespace {

TEST(ProductPage, HoldsTheDocumentItsScriptAndItsStylesheet) {
  const AssetTable& t = embedded_page_assets();
  if (t.files.empty()) GTEST_SKIP() << "no page was built into this executable";

  ASSERT_EQ(t.files.size(), 3u);
  std::string script, style;
  for (const auto& f : t.files) {
    if (f.path == "/index.html") EXPECT_EQ(f.content_type, "text/html");
    else if (f.path.starts_with("/assets/") && f.path.ends_with(".js")) script = f.path;
    else if (f.path.starts_with("/assets/") && f.path.ends_with(".css")) style = f.path;
    else ADD_FAILURE() << "unexpected page file " << f.path;
  }
  ASSERT_FALSE(script.empty());
  ASSERT_FALSE(style.empty());

  auto html = serve_asset(t, "/index.html");
  ASSERT_TRUE(html);
  EXPECT_NE(html->body.find("src=\"" + script + "\""), std::string::npos) << html->body;
  EXPECT_NE(html->body.find("href=\"" + style + "\""), std::string::npos) << html->body;
  EXPECT_NE(html->body.find("id=\"app\""), std::string::npos);

  auto js = serve_asset(t, script);
  ASSERT_TRUE(js);
  EXPECT_EQ(js->content_type, "text/javascript");
  EXPECT_EQ(t.script_csp_hash, test::sha256_source(js->body));
  auto css = serve_asset(t, style);
  ASSERT_TRUE(css);
  EXPECT_EQ(css->content_type, "text/css");
}

}  // namespace
}  // namespace quorvel

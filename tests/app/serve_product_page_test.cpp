// `quorvel --serve` serving the product's embedded page: the document, then the script and the
// stylesheet it names, decompressed, with their types; none of them needs the token, and no
// cookie carries it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "app/page_assets.h"

namespace quorvel {
namespace {

// Runs the built binary with --serve as a child process and reads only its first stdout line to
// learn the port and the token.
TEST(ServeProductPage, ServesTheDocumentAndTheFilesItNames) {
  const AssetTable& table = embedded_page_assets();
  if (table.files.empty()) GTEST_SKIP() << "no page was built into this executable";

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // In the child, stdout goes to the write end of the pipe, and exit code 127 marks an exec that
    // failed.
    dup2(out[1], 1);
    close(out[0]);
    execl(QUORVEL_BINARY, QUORVEL_BINARY, "--serve", nullptr);
    _exit(127);
  }
  // The parent closes its copy of the write end, so the read loop ends at EOF if the child exits
  // before printing a newline.
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  std::smatch m;
  // Capture 1 is the port and capture 2 is the token, which is made of word characters only.
  ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(listening on http://127\.0\.0\.1:(\d+)/\?token=(\w+))"))) << line;

  httplib::Client client("127.0.0.1", std::stoi(m[1]));
  client.set_decompress(false);
  // Only the document request carries the token, and only as a query parameter. The asset requests
  // below send none.
  auto doc = client.Get("/index.html?token=" + m[2].str(), {{"Accept-Encoding", "identity"}});
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->status, 200);
  EXPECT_EQ(doc->get_header_value("Content-Type"), "text/html");
  EXPECT_EQ(doc->body, serve_asset(table, "/index.html")->body);
  EXPECT_FALSE(doc->has_header("Set-Cookie"));
  EXPECT_EQ(doc->get_header_value("Content-Security-Policy"), "default-src 'self'; frame-ancestors 'none'");
  EXPECT_EQ(doc->get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(doc->get_header_value("Referrer-Policy"), "no-referrer");

  std::smatch script, style;
  // Takes the first script src and stylesheet href under /assets/ that the served document names.
  ASSERT_TRUE(std::regex_search(doc->body, script, std::regex(R"(<script[^>]*src="(/assets/[^"]+\.js)\")")));
  ASSERT_TRUE(std::regex_search(doc->body, style, std::regex(R"(<link[^>]*href="(/assets/[^"]+\.css)\")")));
  for (auto [path, type] : {std::pair{script[1].str(), "text/javascript"}, std::pair{style[1].str(), "text/css"}}) {
    SCOPED_TRACE(path);
    auto res = client.Get(path, {{"Accept-Encoding", "identity"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), type);
    EXPECT_FALSE(res->has_header("Content-Encoding"));
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"), "default-src 'self'; frame-ancestors 'none'");
    EXPECT_EQ(res->body, serve_asset(table, path)->body);
    EXPECT_FALSE(res->has_header("Set-Cookie"));
  }

  // SIGTERM must end the server with exit code 0.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace quorvel

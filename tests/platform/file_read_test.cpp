// The program's one file read: regular files only (links followed), no wait on a pipe or a
// device, and a cap on what is read.
#include "platform/file_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "support/temp_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

TEST(FileRead, RefusesWhatIsNotARegularFileWithoutWaiting) {
  test::TempDir dir;
  test::write_file(dir / "plain.txt", "hello");
  fs::create_symlink(dir / "plain.txt", dir / "link.txt");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_symlink(dir / "pipe", dir / "pipe-link");
  // Exactly at the cap reads; one byte more does not (a sparse file, so nothing is written).
  { std::ofstream(dir / "big").put('x'); }
  fs::resize_file(dir / "big", 4096);

  struct Case {
    const char* name;
    std::errc error;  // {} for a file that reads
  };
  const Case cases[] = {
      {"plain.txt", {}},
      {"link.txt", {}},
      {"folder", std::errc::is_a_directory},
      {"pipe", std::errc::invalid_argument},
      {"pipe-link", std::errc::invalid_argument},
      {"zero", std::errc::invalid_argument},
      {"missing", std::errc::no_such_file_or_directory},
  };
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto got = read_whole_file(dir / c.name, 4096);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
    if (c.error == std::errc{}) {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().display();
      EXPECT_EQ(*got, "hello") << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().code, std::make_error_code(c.error)) << c.name;
    }
  }

  auto at_cap = read_whole_file(dir / "big", 4096);
  ASSERT_TRUE(at_cap.has_value());
  EXPECT_EQ(at_cap->size(), 4096u);
  EXPECT_EQ(read_whole_file(dir / "big", 4095).error().code, std::make_error_code(std::errc::file_too_large));
  EXPECT_EQ(read_whole_file(fs::path(std::string("a\0b", 3)), 10).error().code,
            std::make_error_code(std::errc::invalid_argument));
}

TEST(FileRead, TheOpenFileReadsNormallyAfterTheCheck) {
  test::TempDir dir;
  test::write_file(dir / "f", std::string(100000, 'q'));
  auto f = open_regular_file(dir / "f");
  ASSERT_TRUE(f.has_value());
  std::string all;
  char buf[7000];
  for (;;) {
    auto n = read_some(f->get(), buf, sizeof buf);
    ASSERT_TRUE(n.has_value());
    if (*n == 0) break;
    all.append(buf, *n);
  }
  EXPECT_EQ(all, std::string(100000, 'q'));
}

}  // namespace
}  // namespace quorvel

// The destination check never fails: missing things are false or null.
#include <gtest/gtest.h>

#include "commands/dest_info.h"
#include "support/command_call.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

// The JSON must match a fixed shape exactly: exists before space, free_bytes before total_bytes,
// both as plain decimal integers; free never exceeds total, and the temporary folder's drive
// reports a nonzero total.
TEST(DestInfo, ExistingFolderHasSpaceInTheFixedShape) {
  test::TempDir dir;
  auto info = dest_info(dir.path());
  EXPECT_TRUE(info.exists);
  ASSERT_TRUE(info.space.has_value());
  EXPECT_LE(info.space->free_bytes, info.space->total_bytes);
  EXPECT_GT(info.space->total_bytes, 0u);
  EXPECT_EQ(dest_info_to_json(info),
            "{\"exists\":true,\"space\":{\"free_bytes\":" + std::to_string(info.space->free_bytes) +
                ",\"total_bytes\":" + std::to_string(info.space->total_bytes) + "}}");
}

// A regular file, a missing path, a dangling symlink and the empty string all report exists false;
// a missing folder prints space as null, and so does a DestInfo that exists without space.
TEST(DestInfo, WhatIsNotAFolderIsFalse) {
  test::TempDir dir;
  test::write_file(dir / "file", "x");
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");
  EXPECT_FALSE(dest_info(dir / "file").exists);
  EXPECT_FALSE(dest_info(dir / "missing").exists);
  EXPECT_FALSE(dest_info(dir / "dangling").exists);
  EXPECT_FALSE(dest_info("").exists);
  // The trailing space is kept, so "sub " names no folder even though "sub" exists.
  EXPECT_FALSE(dest_info((dir / "sub").string() + " ").exists);  // not trimmed
  EXPECT_EQ(dest_info_to_json(dest_info(dir / "missing")), R"({"exists":false,"space":null})");
  EXPECT_EQ(dest_info_to_json(DestInfo{true, std::nullopt}), R"({"exists":true,"space":null})");
}

TEST(DestInfo, ANulNamesNoFolder) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  // The length-taking std::string constructor keeps the embedded NUL; an existing folder followed
  // by NUL, and "/tmp" followed by NUL, both report no folder, both called directly and through
  // cmd_get_dest_info.
  for (const std::string& text : {(dir / "sub").string() + std::string("\0x", 2), std::string("/tmp\0", 5)}) {
    EXPECT_EQ(dest_info_to_json(dest_info(text)), R"({"exists":false,"space":null})");
    auto core = test::make_core();
    EXPECT_EQ(test::call_command(core, "cmd_get_dest_info", {{"dest", text}}).reply->body,
              R"({"exists":false,"space":null})");
  }
}

// The disk is read again on each call: the same path goes from false to true once the folder is
// created.
TEST(DestInfo, FolderCreatedLaterIsSeen) {
  test::TempDir dir;
  auto dest = dir / "later";
  EXPECT_FALSE(dest_info(dest).exists);
  std::filesystem::create_directory(dest);
  EXPECT_TRUE(dest_info(dest).exists);
}

}  // namespace
}  // namespace quorvel

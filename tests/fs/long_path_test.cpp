// Long-path widening: threshold, network paths, already widened texts.
#include <gtest/gtest.h>

#include "fs/long_path.h"

namespace quorvel {
namespace {

TEST(LongPath, WidensOnlyPastTheThresholdAndOnlyOnce) {
  const std::string at_limit = "C:\\" + std::string(237, 'a');   // 240 bytes
  // One byte past 240, so this is the shortest text the threshold widens.
  const std::string past_limit = "C:\\" + std::string(238, 'a');  // 241 bytes
  const std::string unc = "\\\\server\\share\\" + std::string(240, 'b');
  const std::string widened = "\\\\?\\C:\\" + std::string(250, 'c');
  // The forward-slash form of the prefix also counts as already widened and is left alone.
  const std::string widened_slashes = "//?/C:/" + std::string(250, 'd');
  const std::string relative = "..\\x\\./" + std::string(240, 'e');
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {at_limit, at_limit},
      {past_limit, "\\\\?\\" + past_limit},
      {unc, "\\\\?\\UNC\\server\\share\\" + std::string(240, 'b')},
      {widened, widened},
      {widened_slashes, widened_slashes},
      {relative, "\\\\?\\" + relative},  // nothing else is normalised
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_long_path_text(c.in), c.out) << c.in.size();
    // The path overload must give the same text as the string one.
    EXPECT_EQ(to_long_path(std::filesystem::path(c.in)).string(), c.out);
  }
  EXPECT_EQ(at_limit.size(), 240u);
}

TEST(LongPath, MultiByteTextCountsBytes) {
  std::string name;
  for (int i = 0; i < 121; ++i) name += "\xC3\xA9";  // 121 two-byte characters: 242 bytes
  // 242 bytes pass the 240 threshold although the text is only 121 characters, so the count is in
  // bytes.
  EXPECT_EQ(to_long_path_text(name), "\\\\?\\" + name);
}

#ifndef _WIN32
TEST(LongPath, RealPathsStayUnchangedOnPosix) {
  std::filesystem::path p("/tmp/" + std::string(300, 'x'));
  // On POSIX system_path leaves even a 305 byte path untouched.
  EXPECT_EQ(system_path(p), p);
}
#endif

}  // namespace
}  // namespace quorvel

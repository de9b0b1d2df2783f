// Version texts: what reads and what is refused.
#include <gtest/gtest.h>

#include "app/semver.h"

namespace quorvel {
namespace {

// Each case gives the text and the expected {major, minor, patch, pre-release, build} fields. The
// last case is the largest 64-bit unsigned major.
TEST(Semver, ReadsValidVersions) {
  struct Case {
    const char* text;
    SemVer want;
  } cases[] = {
      {"0.1.0", {0, 1, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
      {"1.0.0+build.7", {1, 0, 0, "", "build.7"}},
      {"1.0.0-rc-1+001", {1, 0, 0, "rc-1", "001"}},  // build metadata may have leading zeros
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
  };
  for (const auto& c : cases) {
    auto v = parse_semver(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    EXPECT_EQ(*v, c.want) << c.text;
  }
}

// Refused texts include: missing or extra parts, leading zeros in numeric parts (pre-release "01"
// too), empty identifiers, "_", surrounding spaces, a sign, and a major one past
// 18446744073709551615.
TEST(Semver, RefusesMalformedVersions) {
  for (auto text : {"", "0.1", "0.1.0.0", "01.1.0", "0.01.0", "0.1.00", "a.b.c", "0.1.0-", "0.1.0+", "0.1.0-a..b",
                    "0.1.0-01", "0.1.0-a_b", " 0.1.0", "0.1.0 ", "-1.0.0", "18446744073709551616.0.0", "1..0"}) {
    auto v = parse_semver(text);
    // When a text is wrongly accepted, the message prints the major number that was read from it.
    EXPECT_FALSE(v) << '"' << text << "\" read as " << (v ? v->major : 0);
    if (!v) {
      // Every refusal must carry a non-empty reason.
      EXPECT_FALSE(v.error().empty());
    }
  }
}

}  // namespace
}  // namespace quorvel

// ROM entry stems and their matching against a wheel's media stems.
#include "scan/rom_stems.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Each row is traced through rom_entry_stem: a file loses only its last extension ("Alpha.v1.ZIP"
// gives "alpha.v1", "a." gives "a"), a folder keeps its dot ("Beta.Set"), a leading dot alone is
// no extension, and only ASCII letters are lowered, so "Ünï" keeps its case.
TEST(RomEntryStem, Table) {
  struct Case {
    const char* name;
    bool is_dir;
    const char* stem;
  } cases[] = {{"Alpha.v1.ZIP", false, "alpha.v1"}, {".hidden", false, ".hidden"}, {"NoDot", false, "nodot"},
               {"Beta.Set", true, "beta.set"},     {"Ünï.ZIP", false, "Ünï"},    {"a.", false, "a"}};
  for (const auto& k : cases) EXPECT_EQ(rom_entry_stem(k.name, k.is_dir), k.stem) << k.name;
}

// The flags follow the media map's key order (alpha, beta, default, gamma.set, zeta);
// "beta.v1.zip" stems to "beta.v1", so beta stays false, and the folder "Gamma.Set" and the
// dotless file "Zeta" both match.
TEST(MediaStemsInRom, MarksTheStemsThatSomeEntryBears) {
  ByteMap media = {{"alpha", 1}, {"beta", 2}, {"default", 3}, {"gamma.set", 4}, {"zeta", 5}};
  RomRootIndex root{{{"ALPHA.zip", 10}, {"beta.v1.zip", 20}, {"Zeta", 30}}, {{"Gamma.Set", 40}}, 100};
  EXPECT_EQ(media_stems_in_rom(media, root), (std::vector<bool>{true, false, false, true, true}));
  EXPECT_EQ(media_stems_in_rom({}, root), std::vector<bool>{});
  EXPECT_EQ(media_stems_in_rom(media, RomRootIndex{}), std::vector<bool>(5, false));
}

}  // namespace
}  // namespace quorvel

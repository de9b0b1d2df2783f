// The lookup of names opened without a listing: as a drive that ignores letter case answers
// them, on a drive that tells case apart; and the identity of a folder, spelled as the drive
// spells it.
#include "fs/name_lookup.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/drive_image.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

TEST(FoldedNames, TheExactEntryWinsElseTheOneThatFoldsAlike) {
  const FoldedNames names({"ROMs", "Settings", "settings", "Émulateurs", "STRASSE", "bad\xff", "BAD\xff", "n64"});
  struct Case {
    const char* asked;
    NameMatch::Kind kind;
    std::string found;
    std::vector<std::string> candidates;
  };
  const Case cases[] = {
      {"ROMs", NameMatch::exact, "ROMs", {}},
      {"roms", NameMatch::folded, "ROMs", {}},
      {"settings", NameMatch::exact, "settings", {}},              // exact among two that fold alike
      {"SETTINGS", NameMatch::ambiguous, "", {"Settings", "settings"}},  // in byte order  // two and none exact
      {"émulateurs", NameMatch::folded, "Émulateurs", {}},         // beyond ASCII
      {"strasse", NameMatch::folded, "STRASSE", {}},
      {"straße", NameMatch::none, "", {}},                         // simple folding keeps ß apart
      {"BAD\xff", NameMatch::exact, "BAD\xff", {}},
      {"Bad\xff", NameMatch::ambiguous, "", {"BAD\xff", "bad\xff"}},
      {"N64", NameMatch::folded, "n64", {}},
      {"n6", NameMatch::none, "", {}},
  };
  for (const auto& c : cases) {
    const NameMatch m = names.match(c.asked);
    EXPECT_EQ(m.kind, c.kind) << c.asked;
    EXPECT_EQ(m.name, c.found) << c.asked;
    EXPECT_EQ(m.candidates, c.candidates) << c.asked;
  }
}

class NameLookupOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"velarro/Settings/NINTENDO 64.ini", "velarro/Media/nintendo 64/Video/a.mp4", "games/N64/a.z64",
                             "ROMs/MAME/m.zip", "ROMs/mame/m.zip", "velarro/Readme", "elsewhere/Themes/Default.zip"})
      test::write_file(t_ / file, "x");
    fs::create_symlink(t_ / "elsewhere", t_ / "velarro/Media/Linked");
  }
  test::TempDir t_;
  NameLookup lookup_;
};

TEST_F(NameLookupOnDisk, EveryKindOfNameFindsWhatWindowsWouldFind) {
  struct Case {
    const char* asked;
    std::optional<std::string> found;  // relative to the temporary folder
  };
  const Case cases[] = {
      {"velarro/Settings/NINTENDO 64.ini", "velarro/Settings/NINTENDO 64.ini"},  // exact, as asked
      {"velarro/settings/Nintendo 64.ini", "velarro/Settings/NINTENDO 64.ini"},  // one match per name
      {"velarro/Media/Nintendo 64/video", "velarro/Media/nintendo 64/Video"},
      {"velarro/../GAMES/n64", "games/N64"},                       // ".." applied to the text
      {"velarro/nowhere/../../Games/n64/A.Z64", "games/N64/a.z64"},   // also after a missing name
      {"ROMs/mame", "ROMs/mame"},                                 // exact among twins
      {"roms/Mame", std::nullopt},                                // two matches, none exact
      {"velarro/media/linked/themes/default.ZIP", "velarro/Media/Linked/Themes/Default.zip"},  // through a link
      {"velarro/README/x", std::nullopt},                         // a name that is no folder
      {"velarro/readme", "velarro/Readme"},                       // ... but found as the file it is
      {"velarro/Settings/Nintendo 65.ini", std::nullopt},
  };
  for (const auto& c : cases) {
    // Asked afresh, and asked by a caller whose own open of the name as written failed.
    for (const bool missing : {false, true}) {
      auto found = missing ? lookup_.find_missing(t_ / c.asked) : lookup_.find(t_ / c.asked);
      if (c.found) {
        ASSERT_TRUE(found) << c.asked;
        EXPECT_EQ(found->lexically_normal(), (t_ / *c.found).lexically_normal()) << c.asked;
      } else {
        EXPECT_FALSE(found) << c.asked << " found " << found.value_or("");
      }
    }
  }
  // A name found as asked comes back exactly as asked, ".." and all.
  EXPECT_EQ(lookup_.find(t_ / "velarro/../games/N64"), t_ / "velarro/../games/N64");
}

TEST_F(NameLookupOnDisk, TwoMatchesAreNamedWithTheirCandidates) {
  std::vector<AmbiguousName> notes;
  EXPECT_FALSE(lookup_.find(t_ / "ROMs/Mame/m.zip", &notes));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].path, t_ / "ROMs/Mame");
  EXPECT_EQ(notes[0].candidates.size(), 2u);
  // The wheel's own view keeps each note once, however often the name is asked for.
  NotingLookup wheel(lookup_);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(wheel.find(t_ / "ROMs/Mame/m.zip"));
  EXPECT_EQ(wheel.take_notes(), notes);
  EXPECT_TRUE(wheel.take_notes().empty());
}

TEST_F(NameLookupOnDisk, MissingNamesOfOneFolderListItOnce) {
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(lookup_.find(t_ / "velarro/settings" / fmt::format("w{}.ini", i)));
  // The temporary folder's own parents are never listed: the names above exist as written.
  EXPECT_EQ(lookup_.listings(), 2u);  // velarro (for "settings"), then Settings
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(lookup_.find(t_ / "velarro/Settings/NINTENDO 64.ini"));
  EXPECT_EQ(lookup_.listings(), 2u);  // exact names cost no listing
}

TEST_F(NameLookupOnDisk, IdentitiesKeepTwinsApartAndFollowLinks) {
  EXPECT_NE(lookup_.identity(t_ / "ROMs/MAME"), lookup_.identity(t_ / "ROMs/mame"));
  EXPECT_EQ(lookup_.identity(t_ / "ROMs/MAME"), fs::canonical(t_ / "ROMs/MAME"));
  EXPECT_EQ(lookup_.identity(t_ / "velarro/Media/Linked/Themes"), fs::canonical(t_ / "elsewhere/Themes"));
  EXPECT_EQ(lookup_.identity(t_ / "velarro/missing"), t_ / "velarro/missing");  // as passed
  // A folder yet to be made: the existing part's identity, the rest as making it would go.
  const fs::path canonical = fs::canonical(t_.path());
  EXPECT_EQ(lookup_.future_identity(t_ / "velarro/Media/Linked/new/x"), canonical / "elsewhere/new/x");
  EXPECT_EQ(lookup_.future_identity(t_ / "velarro/new/../../ROMs/MAME/y"), canonical / "ROMs/MAME/y");
  EXPECT_EQ(lookup_.future_identity(t_ / "velarro/new/./x/"), canonical / "velarro/new/x");
}

// A drive that ignores letter case answers every spelling; the identity is the drive's own.
TEST(NameLookupOnExfat, TwoSpellingsOfOneFolderAreOneIdentity) {
  test::TempDir tmp;
  test::DriveImage drive(test::DriveKind::exfat, tmp.path());
  if (!drive.mounted()) GTEST_SKIP() << drive.reason();
  test::write_file(drive.path() / "Velarro/ROMs/NeoGeo/a.zip", "x");
  NameLookup lookup;
  const fs::path spelled = fs::canonical(drive.path()) / "Velarro/ROMs/NeoGeo";
  EXPECT_EQ(lookup.identity(drive.path() / "velarro/roms/neogeo"), spelled);
  EXPECT_EQ(lookup.identity(drive.path() / "VELARRO/ROMS/NEOGEO"), spelled);
  EXPECT_EQ(lookup.future_identity(drive.path() / "velarro/roms/new/../NEOGEO/x"), spelled / "x");
  // What the drive answers as asked is found as asked.
  EXPECT_EQ(lookup.find(drive.path() / "velarro/roms/neogeo/A.ZIP"), drive.path() / "velarro/roms/neogeo/A.ZIP");
}

}  // namespace
}  // namespace quorvel

// Artwork slots of a wheel's default theme archive, and what a broken archive gives.
#include "fs/name_lookup.h"
#include "velarro/theme_artwork.h"

#include <gtest/gtest.h>

#include "support/installation_builder.h"

namespace quorvel::velarro {
namespace {

using test::ZipEntry;
using test::ZipMethod;
using Kind = ThemeArtworkError::Kind;

TEST(ThemeArtwork, ElementNamesGiveSlots) {
  const std::pair<std::string, ArtworkSet> cases[] = {
      {"<Theme><ARTWORK1 x=\"1\"/><layer><artwork3>t</artwork3></layer></Theme>", {1, 3}},
      {"<theme><background/></theme>", {}},
      {"<theme><artwork5/><artwork0/></theme>", {}},
      {"<theme><ARTWORK02/><artwork+4/></theme>", {2, 4}},
      {"<theme><artwork10/><artworks/><artwork/><artwork-1/><x:artwork1/><artwork256/><artwork++1/></theme>", {}},
      {"<artwork001/><artwork4></artwork4>", {1, 4}},
      {"", {}},
  };
  for (const auto& [xml, slots] : cases) {
    auto got = parse_theme_artwork(xml);
    ASSERT_TRUE(got.has_value()) << xml << ": " << got.error().message;
    EXPECT_EQ(*got, slots) << xml;
  }
  auto bad = parse_theme_artwork("<theme><artwork1></theme>");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, Kind::Xml);
  EXPECT_TRUE(bad.error().message.starts_with("at pos ")) << bad.error().message;
}

struct ArchiveCase {
  const char* label;
  std::vector<ZipEntry> entries;
  ArtworkSet slots;
};

TEST(ThemeArtwork, FindsTheRootThemeDescription) {
  const ArchiveCase cases[] = {
      {"Theme.xml any case", {{"video.mp4", "xx"}, {"Theme.xml", "<t><artwork2/></t>"}}, {2}},
      {"stored entry", {{"THEME.XML", "<artwork4/>", ZipMethod::store}}, {4}},
      {"only below a folder", {{"Theme/theme.xml", "<artwork1/>"}, {"default/Theme.xml", "<artwork1/>"}}, {1, 2, 3, 4}},
      {"first of two in directory order", {{"theme.xml", "<artwork1/>"}, {"Theme.xml", "<artwork3/>"}}, {1}},
      {"encrypted entry counts as absent", {{"theme.xml", "<artwork1/>", ZipMethod::deflate, "secret"}}, {1, 2, 3, 4}},
      {"encrypted first, readable second", {{"theme.xml", "<artwork1/>", ZipMethod::deflate, "pw"}, {"Theme.xml", "<artwork2/>"}},
       {2}},
      {"no entries", {}, {1, 2, 3, 4}},
      {"theme without artwork", {{"theme.xml", "<theme/>"}}, {}},
  };
  for (const auto& c : cases) {
    test::InstallationBuilder b;
    auto zip = b.theme_zip("W", c.entries);
    auto got = read_theme_artwork(zip);
    ASSERT_TRUE(got.has_value()) << c.label << ": " << got.error().message;
    EXPECT_EQ(*got, c.slots) << c.label;
  }
}

TEST(ThemeArtwork, BrokenArchivesFailAndTheWheelGetsEverySlot) {
  test::InstallationBuilder b;
  // Not a ZIP at all.
  auto junk = b.media_text("Junk", "Themes/default.zip", "this is not an archive");
  auto r = read_theme_artwork(junk);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Kind::Zip);
  EXPECT_EQ(wheel_artwork_set(b.media_folder("Junk"), NameLookup{}), full_artwork_set());

  // A truncated archive has lost its central directory.
  auto cut = b.theme_zip("Cut", "<artwork1/>");
  std::string bytes = test::read_file(cut);
  test::write_file(cut, bytes.substr(0, bytes.size() / 2));
  EXPECT_EQ(read_theme_artwork(cut).error().kind, Kind::Zip);

  // A wrong CRC is found while reading the entry.
  auto crc = b.theme_zip("Crc", {{"theme.xml", "<theme><artwork1/></theme>", ZipMethod::store}});
  ASSERT_TRUE(test::corrupt_bytes(crc, "artwork1"));
  r = read_theme_artwork(crc);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Kind::Io);
  EXPECT_EQ(wheel_artwork_set(b.media_folder("Crc"), NameLookup{}), full_artwork_set());

  // Malformed XML.
  b.theme_zip("Xml", "<theme><artwork2></theme>");
  EXPECT_EQ(read_theme_artwork(b.media_folder("Xml") / "Themes/default.zip").error().kind, Kind::Xml);
  EXPECT_EQ(wheel_artwork_set(b.media_folder("Xml"), NameLookup{}), full_artwork_set());

  // A missing file.
  EXPECT_EQ(read_theme_artwork(b.root() / "none.zip").error().kind, Kind::Io);
}

TEST(ThemeArtwork, AHugeThemeDescriptionIsNotRead) {
  test::InstallationBuilder b;
  // Compresses to a few kilobytes, unpacks beyond the limit.
  std::string huge = "<theme>" + std::string(kMaxThemeDescriptionBytes, ' ') + "<artwork1/></theme>";
  auto zip = b.theme_zip("Huge", huge);
  auto r = read_theme_artwork(zip);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Kind::Io);
  EXPECT_EQ(wheel_artwork_set(b.media_folder("Huge"), NameLookup{}), full_artwork_set());
}

TEST(ThemeArtwork, WheelSetFollowsTheArchive) {
  test::InstallationBuilder b;
  EXPECT_EQ(wheel_artwork_set(b.media_folder("NoMedia"), NameLookup{}), full_artwork_set());
  b.theme_zip("Two", "<theme><artwork2/></theme>");
  EXPECT_EQ(wheel_artwork_set(b.media_folder("Two"), NameLookup{}), (ArtworkSet{2}));
  b.theme_zip("None", "<theme/>");
  EXPECT_EQ(wheel_artwork_set(b.media_folder("None"), NameLookup{}), ArtworkSet{});
  // A folder in the archive's place is no file.
  b.folder(b.media_folder("Dir") / "Themes/default.zip");
  EXPECT_EQ(wheel_artwork_set(b.media_folder("Dir"), NameLookup{}), full_artwork_set());
  // A link to an archive counts as the file it points to.
  auto target = b.theme_zip("Two", "<theme><artwork3/></theme>");
  b.symlink(target, b.media_folder("Linked") / "Themes/default.zip");
  EXPECT_EQ(wheel_artwork_set(b.media_folder("Linked"), NameLookup{}), (ArtworkSet{3}));
}

}  // namespace
}  // namespace quorvel::velarro

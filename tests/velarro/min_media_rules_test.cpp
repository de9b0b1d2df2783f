// The minimal wheel-media predicate, case by case.
#include "velarro/min_media_rules.h"

#include <gtest/gtest.h>

#include <array>

namespace quorvel::velarro {
namespace {

// Splits on '\' only. An empty path gives no components, not one empty component;
// "Video\intro.mp4" gives {"Video", "intro.mp4"}.
std::vector<std::string> split(std::string_view path) {
  std::vector<std::string> parts;
  if (path.empty()) return parts;
  for (std::size_t start = 0;;) {
    std::size_t slash = path.find('\\', start);
    // On the last piece, slash is npos, so slash - start is huge and substr clamps it to the rest
    // of the string.
    parts.emplace_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

struct MinCase {
  const char* path;  // components joined with "\"
  // The expected result of excluded_from_min for this path.
  bool excluded;
};

// Each path is checked through both the owned-string and the string_view form of
// excluded_from_min, and the two must agree.
void expect_cases(std::initializer_list<MinCase> cases, const ArtworkSet& artwork) {
  for (const auto& c : cases) {
    auto parts = split(c.path);
    EXPECT_EQ(excluded_from_min(parts, artwork), c.excluded) << c.path;
    std::vector<std::string_view> views(parts.begin(), parts.end());
    EXPECT_EQ(excluded_from_min(views, artwork), c.excluded) << c.path;
  }
}

// Rules pinned with artwork {1,2,3,4}. Under Video or Videos, a file stays if it sits directly
// inside or in Override Transitions; anything inside Other or deeper is excluded. Themes keeps
// only its own files. Sound is kept at any depth. Known category names match regardless of letter
// case, and unknown names such as Fonts, Video2 or a non-ASCII spelling are excluded. An empty
// path is not excluded.
TEST(MinMediaRules, VideoThemesAndCategories) {
  expect_cases(
      {
          {"", false},
          {"video", false},
          {"VIDEO", false},
          {"Video\\intro.mp4", false},
          {"Video\\Other", false},
          {"Video\\Override Transitions\\a.mp4", false},
          {"Video\\OVERRIDE transitions\\a.mp4", false},
          {"Video\\Other\\a.mp4", true},
          {"Video\\Override Transitions\\sub\\a.mp4", true},
          {"Videos\\intro.mp4", false},
          {"Videos\\Override Transitions\\a.mp4", false},
          {"Videos\\Other\\a.mp4", true},
          {"Video2\\a.mp4", true},
          {"Vid\xC3\xA9o\\a.mp4", true},
          {"Themes", false},
          {"Themes\\default.zip", false},
          {"Themes\\old\\x.zip", true},
          {"Sound\\a\\b\\c.mp3", false},
          {"special a\\x.png", false},
          {"Special B\\x.png", false},
          {"BACKGROUNDS\\x.png", false},
          {"Genre", false},
          {"Pointer\\p.png", false},
          {"Special C\\x.png", true},
          {"Fonts\\x.ttf", true},
          {"readme.txt", true},
      },
      {1, 2, 3, 4});
}

TEST(MinMediaRules, ImagesFollowTheArtworkSet) {
  // Under Images, Wheel, letters, Special and Other are kept at any depth, while loose images and
  // Genre are excluded. An ArtworkN folder is kept only when N is in the set; "artwork02" and
  // "Artwork+2" count as 2, while a blank, '-', an extra letter or no number excludes it.
  expect_cases(
      {
          {"Images", false},
          {"Images\\Wheel\\a.png", false},
          {"Images\\letters\\x\\y.png", false},
          {"Images\\SPECIAL\\z.png", false},
          {"Images\\Other\\z.png", false},
          {"Images\\a.png", true},
          {"Images\\Genre\\a.png", true},
          {"Images\\Artwork1\\a.png", false},
          {"Images\\artwork02\\a.png", false},
          {"Images\\Artwork+2\\a.png", false},
          {"Images\\Artwork2\\sub\\a.png", false},
          {"Images\\Artwork2", false},
          {"Images\\Artwork3\\a.png", true},
          {"Images\\Artwork0\\a.png", true},
          {"Images\\Artwork5\\a.png", true},
          {"Images\\Artwork\\a.png", true},
          {"Images\\Artwork 1\\a.png", true},
          {"Images\\Artwork-1\\a.png", true},
          {"Images\\Artworks1\\a.png", true},
          {"Images\\Artwork256\\a.png", true},
      },
      {1, 2});
  // With an empty artwork set, every ArtworkN folder is excluded, and Wheel is still kept.
  expect_cases({{"Images\\Artwork1\\a.png", true}, {"Images\\Artwork4\\a.png", true}, {"Images\\Wheel\\a.png", false}},
               {});
}

TEST(MinMediaRules, CategoryListAndLookup) {
  // Names match regardless of letter case but must otherwise be exact, so "special  a" (two
  // blanks) and "background" are not known.
  for (const char* name : {"video", "SOUND", "Genre", "themes", "Images", "videos", "pointer", "Special A", "SPECIAL B",
                           "Backgrounds"})
    EXPECT_TRUE(is_known_media_category(name)) << name;
  for (const char* name : {"", "Video2", "special  a", "Wheel", "Fonts", "background"})
    EXPECT_FALSE(is_known_media_category(name)) << name;

  // contains_ignore_case compares whole strings regardless of letter case; an empty list contains
  // nothing.
  constexpr std::array<std::string_view, 3> list = {"Letters", "Other", "Special"};
  EXPECT_TRUE(contains_ignore_case(list, "OTHER"));
  EXPECT_FALSE(contains_ignore_case(list, "Others"));
  EXPECT_FALSE(contains_ignore_case({}, "Other"));
}

}  // namespace
}  // namespace quorvel::velarro

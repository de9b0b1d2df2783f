// The trimming predicates of Media/Frontend and Media/Main Menu, and their name helpers.
#include <gtest/gtest.h>

#include "plan/main_menu_media_rules.h"

namespace quorvel {
namespace {

// Splits only on backslashes. "Video\\Transitions\\fade.mp4" gives Video, Transitions, fade.mp4;
// text with no backslash gives one component, and an empty string one empty one.
Components parts(const std::string& rel) {
  Components out;
  std::size_t start = 0;
  for (std::size_t at; (at = rel.find('\\', start)) != std::string::npos; start = at + 1)
    out.push_back(rel.substr(start, at - start));
  out.push_back(rel.substr(start));
  return out;
}

// Kept: mp4 and flv files in Video, one level of Video\\Transitions, files in Sounds and in
// Images, top-level folders in any case. Out: avi, deeper levels, Sound, Fonts, the bare Video
// folder and other subfolders of Video.
TEST(MainMenuMediaRules, Frontend) {
  for (auto kept : {"Video\\intro.mp4", "Video\\NO VIDEO.FLV", "Video\\Intro.MP4", "Video\\Transitions\\fade.mp4",
                    "Sounds\\click.wav", "Images\\logo.png", "Sounds", "IMAGES\\x"})
    EXPECT_FALSE(excluded_from_frontend_min(parts(kept))) << kept;
  for (auto out : {"Video\\intro.avi", "Video\\Transitions\\sub\\fade.mp4", "Sounds\\sub\\click.wav",
                   "Sound\\click.wav", "Fonts\\x.ttf", "Video", "Video\\Other\\x.mp4"})
    EXPECT_TRUE(excluded_from_frontend_min(parts(out))) << out;
  // No components at all counts as excluded.
  EXPECT_TRUE(excluded_from_frontend_min({}));
}

TEST(MainMenuMediaRules, MainMenu) {
  // The wheel set is given in lower case; file stems are lower-cased before they are looked up, as
  // MAME.zip and Mr. Do.mp4 show.
  const NameSet wheels{"mame", "nintendo 64", "mr. do"};
  for (auto kept : {"Themes\\MAME.zip", "Themes\\Nintendo 64.zip", "Video\\mame.MP4", "Images\\Wheel\\Nintendo 64.jpg",
                    "Sound\\a\\b\\c.wav", "Images\\Letters\\A.png", "Images\\OTHER\\x.png", "Images\\special",
                    "Video\\Override Transitions\\x.flv", "Video\\Mr. Do.mp4", "Images"})
    EXPECT_FALSE(excluded_from_main_menu_min(parts(kept), wheels)) << kept;
  for (auto out : {"Themes\\NES.zip", "Video\\MAME.mkv", "Images\\Wheel\\MAME.bmp", "Images\\Wheel\\old\\MAME.png",
                   "Images\\Artwork1\\MAME.png", "Sounds\\x.wav", "Images\\Letters\\sub\\A.png",
                   "Video\\Override Transitions\\sub\\x.flv", "Images\\x.png", "Video\\Sub\\MAME.mp4",
                   "Themes\\default.zip", "Themes\\.zip", "Video\\Override Transitions"})
    EXPECT_TRUE(excluded_from_main_menu_min(parts(out), wheels)) << out;
  // A theme called default is kept only when a wheel of that name is selected.
  EXPECT_FALSE(excluded_from_main_menu_min(parts("Themes\\default.zip"), NameSet{"default"}));
  // With no wheel selected only the rows without a wheel condition remain.
  EXPECT_TRUE(excluded_from_main_menu_min(parts("Themes\\MAME.zip"), {}));
  EXPECT_FALSE(excluded_from_main_menu_min(parts("Sound\\x.wav"), {}));
}

// Stems drop only the last extension and are lower-cased, so "a.b.C" gives "a.b". A name that only
// begins with a dot, such as ".zip", keeps all of it, while "." and ".." give "".
TEST(MainMenuMediaRules, StemAndExtension) {
  struct Case {
    std::string name, stem;
  } stems[] = {{"Mr. Do.mp4", "mr. do"}, {".zip", ".zip"}, {"README", "readme"}, {"", ""},
               {".", ""},                {"..", ""},       {"a.b.C", "a.b"},    {"x.", "x"}};
  for (const auto& c : stems) EXPECT_EQ(lower_file_stem(c.name), c.stem) << c.name;
  EXPECT_TRUE(has_extension_in(".zip", theme_extensions));
  EXPECT_TRUE(has_extension_in("A.MP4", video_extensions));
  // The name needs a dot before its extension, and the extension must match whole: "mp4x" is not
  // "mp4".
  EXPECT_FALSE(has_extension_in("zip", theme_extensions));
  EXPECT_FALSE(has_extension_in("a.mp4x", video_extensions));
}

}  // namespace
}  // namespace quorvel

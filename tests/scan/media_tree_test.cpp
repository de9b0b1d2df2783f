// The media tree listing: top level and sub levels, the minimal flags, order, refusals and the
// io failure of an unreadable sub folder.
#include "scan/media_tree.h"

#include <gtest/gtest.h>

#include "platform/os_error.h"
#include "support/installation_builder.h"
#include "support/unprivileged.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::InstallationBuilder;

// Fields in the order the reply writes them: name, is_dir, size, in_min, has_children,
// filtered_size, total_files. file() always has no children.
MediaNode dir(std::string name, std::uint64_t size, bool in_min, bool children, std::uint64_t filtered,
              std::uint64_t files) {
  return {std::move(name), true, size, in_min, children, filtered, files};
}
MediaNode file(std::string name, std::uint64_t size, bool in_min, std::uint64_t filtered, std::uint64_t files) {
  return {std::move(name), false, size, in_min, false, filtered, files};
}

// Wheel W has a theme naming artwork2, media in several categories, and names that differ only by
// case or suffix (Video, video, Video2). It also has links into an outside folder whose one file
// is 999 bytes.
struct MediaFixture {
  InstallationBuilder b;
  MediaFixture() {
    b.theme_zip("W", "<t><artwork2/></t>");
    b.media_file("W", "Video/intro.mp4", 100);
    b.media_file("W", "Video/Other/x.mp4", 7);
    b.media_file("W", "Video/Override Transitions/t.mp4", 3);
    b.media_file("W", "Images/Artwork1/a.png", 10);
    b.media_file("W", "Images/Artwork2/a.png", 20);
    b.folder("Media/W/Genre/empty/deeper");
    b.media_file("W", "readme.txt", 5);
    b.media_file("W", "Special A", 2);
    b.media_file("W", "Video2/v.mp4", 1);
    b.media_file("W", "video/v.mp4", 1);
    b.media_file("W", "alpha/v.mp4", 1);
    b.rom_folder(b.base() / "elsewhere", {{"big.bin", 999}});
    b.symlink(b.base() / "elsewhere", "Media/W/Zeta");
    b.symlink(b.base() / "elsewhere", "Media/W/Video/Linked");
    b.symlink(b.base() / "elsewhere/big.bin", "Media/W/Video/linked.mp4");
  }
  // Read from disk, since the theme archive's size depends on how it is packed.
  std::uint64_t zip() const { return fs::file_size(b.media_folder("W") / "Themes/default.zip"); }
};

TEST(MediaTree, TopLevelSizesEachCategoryAndSortsByBytes) {
  MediaFixture f;
  auto nodes = list_media_tree(f.b.root(), "W", std::nullopt);
  ASSERT_TRUE(nodes);
  // Video holds 100 + 7 + 3 = 110 bytes in 3 files, and its filtered 103 leaves out Other/x.mp4.
  // The links under Video add nothing here. Images filters to 20, Artwork2 alone. The order is
  // byte order of names, so uppercase comes first, and the link Zeta does not appear at this
  // level.
  std::vector<MediaNode> want = {
      dir("Genre", 0, true, false, 0, 0),
      dir("Images", 30, true, true, 20, 2),
      file("Special A", 2, true, 2, 1),
      dir("Themes", f.zip(), true, true, f.zip(), 1),
      dir("Video", 110, true, true, 103, 3),
      dir("Video2", 1, false, true, 0, 1),
      dir("alpha", 1, false, true, 0, 1),
      file("readme.txt", 5, false, 0, 1),
      dir("video", 1, true, true, 1, 1),
  };
  EXPECT_EQ(*nodes, want);
}

TEST(MediaTree, SubLevelSizesEntriesOnTheirOwn) {
  MediaFixture f;
  auto video = list_media_tree(f.b.root(), "W", std::string("Video"));
  ASSERT_TRUE(video);
  const std::uint64_t link_length = (f.b.base() / "elsewhere/big.bin").native().size();
  // Below the top level each entry is sized on its own and total_files stays 0.
  std::vector<MediaNode> want = {
      // A link to a folder counts as a folder here, sized by what it points to.
      dir("Linked", 999, true, true, 999, 0),
      dir("Other", 7, true, true, 7, 0),
      dir("Override Transitions", 3, true, true, 3, 0),
      file("intro.mp4", 100, true, 100, 0),
      // A link to a file shows the length of its own entry, never the 999 bytes of its target
      // that no total holds.
      file("linked.mp4", link_length, true, link_length, 0),
  };
  EXPECT_EQ(*video, want);

  auto other = list_media_tree(f.b.root(), "W", std::string("Video/Other"));
  ASSERT_TRUE(other);
  // Inside Other, x.mp4 is outside the minimal set even though Other itself is marked in it.
  EXPECT_EQ(*other, std::vector<MediaNode>{file("x.mp4", 7, false, 0, 0)});
  // A backslash separates parts just as a slash does.
  auto transitions = list_media_tree(f.b.root(), "W", std::string("Video\\Override Transitions"));
  ASSERT_TRUE(transitions);
  EXPECT_EQ(*transitions, std::vector<MediaNode>{file("t.mp4", 3, true, 3, 0)});

  auto genre = list_media_tree(f.b.root(), "W", std::string("Genre"));
  ASSERT_TRUE(genre);
  // has_children is set for empty, although the only thing inside is another empty folder.
  EXPECT_EQ(*genre, std::vector<MediaNode>{dir("empty", 0, true, true, 0, 0)});
}

TEST(MediaTree, EmptySubPathListsTheMediaFolderBySubLevelRules) {
  MediaFixture f;
  auto nodes = list_media_tree(f.b.root(), "W", std::string(""));
  ASSERT_TRUE(nodes);
  // This is one more entry than the top level, which leaves Zeta out.
  ASSERT_EQ(nodes->size(), 10u);  // the link Zeta is listed at this level
  for (const auto& n : *nodes) EXPECT_EQ(n.total_files, 0u) << n.name;
  EXPECT_EQ(nodes->back(), dir("video", 1, true, true, 1, 0));
  // Byte order puts Video2 sixth: Genre, Images, Special A, Themes, Video, Video2.
  EXPECT_EQ((*nodes)[5], dir("Video2", 1, false, true, 0, 0));
}

// Each of these yields an empty list, not an error: a missing wheel, a file or missing folder as
// the sub path, a wheel name with a separator, and paths that are absolute, drive-prefixed or
// climb out with "..". Only a failed read is an error.
TEST(MediaTree, NothingToListGivesAnEmptyList) {
  MediaFixture f;
  struct Case {
    const char* wheel;
    std::optional<std::string> sub;
  } cases[] = {
      {"Missing", std::nullopt},        {"W", std::string("Video/intro.mp4")}, {"W", std::string("Nope")},
      {"W", std::string("../W")},       {"W", std::string("Video/../../W")},   {"W", std::string("/etc")},
      {"W", std::string("\\Video")},    {"W", std::string("C:\\Windows")},     {"..", std::nullopt},
      {"", std::nullopt},               {"W/Video", std::nullopt},
  };
  for (const auto& c : cases) {
    auto nodes = list_media_tree(f.b.root(), c.wheel, c.sub);
    ASSERT_TRUE(nodes) << c.wheel;
    EXPECT_TRUE(nodes->empty()) << c.wheel << " " << c.sub.value_or("(none)");
  }
  auto no_root = list_media_tree(f.b.root() / "missing", "W", std::nullopt);
  ASSERT_TRUE(no_root);
  EXPECT_TRUE(no_root->empty());
}

// Both separators split, and "." and empty parts drop out. Any "..", a colon drive prefix and a
// leading double separator are refused. An empty path is zero parts, not a refusal.
TEST(MediaTree, SubPathParts) {
  EXPECT_EQ(media_sub_path_parts("a/b\\c"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(media_sub_path_parts("./a//b/."), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(media_sub_path_parts(""), std::vector<std::string>{});
  EXPECT_FALSE(media_sub_path_parts("a/.."));
  EXPECT_FALSE(media_sub_path_parts("d:x"));
  EXPECT_FALSE(media_sub_path_parts("//server/share"));
}

// With Artwork1 unreadable, the sub-level listing fails and names that folder. The top level still
// succeeds, and its Images size is 20, Artwork2 alone.
TEST(MediaTree, UnreadableFolderFailsAtTheSubLevelOnly) {
  MediaFixture f;
  test::open_tree_to_others(f.b.base());
  fs::permissions(f.b.media_folder("W") / "Images" / "Artwork1", fs::perms::none);
  auto text = test::run_unprivileged([&]() -> std::string {
    auto sub = list_media_tree(f.b.root(), "W", std::string("Images/Artwork1"));
    auto top = list_media_tree(f.b.root(), "W", std::nullopt);
    if (sub || !top) return "unexpected";
    std::uint64_t images = 0;
    for (const auto& n : *top)
      if (n.name == "Images") images = n.size;
    return sub.error().folder.string() + "|" + os_error_text(sub.error().error.code) + "|" + std::to_string(images);
  });
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, (f.b.media_folder("W") / "Images/Artwork1").string() + "|Permission denied (os error 13)|20");
}

TEST(MediaTreeReply, NodesInFieldOrder) {
  // One JSON object per node, keys in field order, with quotes in names escaped.
  EXPECT_EQ(media_tree_reply({dir("Video", 10, true, true, 7, 2), file("a \"b\"", 1, false, 0, 1)}),
            R"([{"name":"Video","is_dir":true,"size":10,"in_min":true,"has_children":true,"filtered_size":7,"total_files":2},)"
            R"({"name":"a \"b\"","is_dir":false,"size":1,"in_min":false,"has_children":false,"filtered_size":0,"total_files":1}])");
  EXPECT_EQ(media_tree_reply({}), "[]");
}

}  // namespace
}  // namespace quorvel

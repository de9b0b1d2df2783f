// Copy items keep their folders apart from the file's name; the texts they give back are the
// paths they were made from, to the byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plan/ordered_items.h"
#include "plan/plan_item.h"

namespace quorvel {
namespace {

TEST(PlanItemCopy, WholePathsComeBackAsGiven) {
  struct Case {
    std::string src, dst;
  };
  const std::vector<Case> cases{
      {"/src/roms/a.zip", "/dst/ROMs/A/a.zip"},       // the same name: shared folders
      {"/src/Main Menu.xml", "/dst/Main Menu_ref.xml"},  // another name
      {"a.zip", "a.zip"},                               // no folder at all
      {"a.zip", "/dst/a.zip"},
      {"/a.zip", "/a.zip"},                             // right below the root
      {"/src//a.zip", "/dst///a.zip"},                  // doubled separators stay
      {"/src/folder/", "/dst/folder/"},                 // no name after the last separator
      {"/src/x", "/dst/x/"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src + " -> " + c.dst);
    // Built from whole paths. Each text must come back byte for byte, doubled or trailing
    // separators included.
    const PlanItem::Copy item(std::filesystem::path(c.src), std::filesystem::path(c.dst), 7);
    EXPECT_EQ(item.src_text(), c.src);
    EXPECT_EQ(item.dst_text(), c.dst);
    EXPECT_EQ(item.src(), std::filesystem::path(c.src));
    EXPECT_EQ(item.size, 7u);
  }
}

// Folders from walked_folders plus a relative name must give the same text as path's / operator.
// "/src/roms/" + "a.zip" gives "/src/roms/a.zip" with one separator, "" + "a.zip" gives "a.zip",
// and the destination is folder/out/rel.
TEST(PlanItemCopy, WalkedFoldersJoinAsThePathOperatorDoes) {
  struct Case {
    std::string folder, rel;
  };
  const std::vector<Case> cases{
      {"/src/roms", "a.zip"}, {"/src/roms/", "a.zip"}, {"/", "a.zip"}, {"", "a.zip"}, {"/src", "Images/Wheel/b.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + " + " + c.rel);
    const auto folders = walked_folders(c.folder, std::filesystem::path(c.folder) / "out");
    const PlanItem::Copy item(folders, c.rel, 1);
    EXPECT_EQ(item.src_text(), (std::filesystem::path(c.folder) / c.rel).native());
    EXPECT_EQ(item.dst_text(), (std::filesystem::path(c.folder) / "out" / c.rel).native());
  }
}

// Equality compares source text, destination text and size. A shared-folder item equals one made
// from the same whole paths, while a different name, size or destination folder makes them
// unequal.
TEST(PlanItemCopy, ItemsAreEqualByTheirTextsNotByHowTheyAreHeld) {
  const auto folders = walked_folders("/src", "/dst");
  const PlanItem::Copy shared(folders, "a.zip", 3);
  EXPECT_EQ(shared, PlanItem::Copy(std::filesystem::path("/src/a.zip"), std::filesystem::path("/dst/a.zip"), 3));
  EXPECT_NE(shared, PlanItem::Copy(folders, "b.zip", 3));
  EXPECT_NE(shared, PlanItem::Copy(folders, "a.zip", 4));
  EXPECT_NE(shared, PlanItem::Copy(walked_folders("/src", "/other"), "a.zip", 3));
}

TEST(AppendKeptInOrder, AppendsWhatIsKeptInIndexOrderAfterWhatWasThere) {
  // The lengths sit around 256, the third argument, and well above it, so the order must hold
  // whatever that argument governs.
  for (std::size_t n : {0u, 1u, 255u, 256u, 257u, 5000u}) {
    SCOPED_TRACE(n);
    const auto folders = walked_folders("/s", "/d");
    // The item already in the plan must stay first.
    Plan plan{{PlanItem::Copy(folders, "first", 0)}};
    append_kept_in_order(
        plan, n, 256, [](std::size_t i) { return i % 3 != 1; },
        [&](std::size_t i) { return PlanItem{PlanItem::Copy(folders, std::to_string(i), i)}; });
    std::vector<std::string> got;
    for (const auto& item : plan) got.push_back(std::get<PlanItem::Copy>(item.value).src_text());
    std::vector<std::string> want{"/s/first"};
    // Indices with i % 3 == 1 are dropped; for n = 5 the kept ones are 0, 2, 3 and 4, in that
    // order.
    for (std::size_t i = 0; i < n; ++i)
      if (i % 3 != 1) want.push_back("/s/" + std::to_string(i));
    EXPECT_EQ(got, want);
  }
}

}  // namespace
}  // namespace quorvel

// The small texts of plan items give back exactly the bytes they were made from, in place or on
// the heap, through copies, moves and assignments.
#include "plan/item_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "plan/plan_item.h"

namespace quorvel {
namespace {

using namespace std::string_literals;

const std::vector<std::string>& texts() {
  static const std::vector<std::string> all{
      "",
      "a",
      "rom000001.zip",
      std::string(CompactText::in_place, 'x'),      // the longest kept in place
      std::string(CompactText::in_place + 1, 'y'),  // the shortest on the heap
      "Super Mario Bros. 3 (USA) (Rev 1).zip",
      "a\0b\0"s,                                    // zero bytes are bytes like any other
      std::string(CompactText::in_place, '\0'),
      "\xff\xfe name \xc3\xa9",
      std::string(5000, 'L'),
  };
  return all;
}

TEST(CompactText, GivesBackItsBytesInPlaceUpToTheLimitAndOnTheHeapBeyond) {
  EXPECT_EQ(CompactText().view(), "");
  EXPECT_FALSE(CompactText().on_heap());
  for (const std::string& t : texts()) {
    SCOPED_TRACE(t.size());
    const CompactText c(t);
    EXPECT_EQ(c.view(), t);
    EXPECT_EQ(c.on_heap(), t.size() > CompactText::in_place);
  }
}

TEST(CompactText, CopiesMovesAndAssignmentsKeepEachTextWhole) {
  for (const std::string& a : texts()) {
    for (const std::string& b : texts()) {
      SCOPED_TRACE(std::to_string(a.size()) + " over " + std::to_string(b.size()));
      CompactText target(b);
      {
        const CompactText source(a);
        target = source;  // a copy outlives its source
      }
      EXPECT_EQ(target.view(), a);

      CompactText moved_from(b);
      CompactText moved(std::move(moved_from));
      EXPECT_EQ(moved.view(), b);
      EXPECT_EQ(moved_from.view(), "");  // what a move leaves

      moved = CompactText(a);
      EXPECT_EQ(moved.view(), a);
      CompactText copy(moved);
      moved = std::move(copy);
      EXPECT_EQ(moved.view(), a);
      const CompactText& self = moved;
      moved = self;
      EXPECT_EQ(moved.view(), a);
      EXPECT_EQ(moved, CompactText(a));
      EXPECT_EQ(moved == CompactText(b), a == b);
    }
  }
}

TEST(HeldText, HoldsTheTextItWasGivenAndCopiesIt) {
  EXPECT_EQ(HeldText().view(), "");
  EXPECT_EQ(HeldText().size(), 0u);
  for (const std::string& t : texts()) {
    SCOPED_TRACE(t.size());
    HeldText copy;
    {
      const HeldText held(t);
      EXPECT_EQ(held.view(), t);
      EXPECT_EQ(held.size(), t.size());
      copy = held;
    }
    EXPECT_EQ(std::string_view(copy), t);
    HeldText moved(std::move(copy));
    EXPECT_EQ(moved.view(), t);
    EXPECT_EQ(moved, HeldText(std::string_view(t)));
  }
  EXPECT_NE(HeldText("a"), HeldText("b"));
}

// A plan holds both kinds in one list; each gives back what it was made of after the list has
// been copied and grown.
TEST(PlanItemTexts, ItemsOfBothKindsSurviveThePlanBeingCopiedAndGrown) {
  const auto folders = std::make_shared<const PlanItem::Folders>(PlanItem::Folders{"/s/", "/d/"});
  Plan plan;
  for (const std::string& t : texts()) {
    plan.push_back({PlanItem::Copy(folders, t, t.size())});
    plan.push_back({PlanItem::Write{"/d/" + t, t}});
  }
  const Plan copy = plan;
  plan.clear();
  ASSERT_EQ(copy.size(), 2 * texts().size());
  for (std::size_t i = 0; i < texts().size(); ++i) {
    const std::string& t = texts()[i];
    const auto& c = std::get<PlanItem::Copy>(copy[2 * i].value);
    EXPECT_EQ(c.src_text(), "/s/" + t);
    EXPECT_EQ(c.dst_text(), "/d/" + t);
    EXPECT_EQ(c.size, t.size());
    const auto& w = std::get<PlanItem::Write>(copy[2 * i + 1].value);
    EXPECT_EQ(w.dst.native(), "/d/" + t);
    EXPECT_EQ(w.contents.view(), t);
  }
}

}  // namespace
}  // namespace quorvel

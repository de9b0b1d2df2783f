// Destinations that ignore letter case: twins in the plan, temporaries named like planned
// files, and what a case-sensitive destination still does with the same plan.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

#include "copy_job/copy_engine.h"
#include "copy_job/planned_names.h"
#include "fs/replace_file.h"
#include "support/case_folding_files.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"
#include "support/twin_files.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Tests how a copy job behaves on destinations that ignore letter case, and on the same plan where
// case matters. run_plan runs run_copy once, uncancelled and with a short device wait, through a
// chosen JobFiles (the plain disk by default, or test::CaseFoldingFiles to stand in for a folding
// drive). It returns the summary, the recorded event payloads and the progress lines. The
// LetterCase tests check which twin lands, which twins become errors and that files named like
// temporaries are copied like any other. The PlannedNames tests check twin_of, temp_form and
// temp_name_for directly.
struct Run {
  CopySummary summary;
  std::vector<nlohmann::json> events;
  std::vector<std::string> lines;
};

// The wait policy (50 ms timeout, 1 ms polls, at most 4 waits per file) keeps any device wait
// short, so a run that waits still ends quickly.
Run run_plan(const Plan& plan, const fs::path& src, const fs::path& dst, const JobFiles& files = disk_files()) {
  test::RecordingSink app;
  ProgressSink sink(app);
  Run r;
  r.summary = run_copy(plan, false, {src, dst}, std::make_shared<std::atomic<bool>>(false), sink,
                       DeviceWaitPolicy{.timeout = 50ms, .poll_interval = 1ms, .max_waits_per_file = 4}, files);
  r.events = app.payloads();
  r.lines = sink.lines();
  return r;
}

// Collects every path below dir whose name starts with ".qv", the prefix temp_name_for gives, so a
// leftover temporary shows up by name in the failure.
std::set<std::string> hidden_files(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().starts_with(".qv")) out.insert(e.path().string());
  return out;
}

// Each test gets its own temporary folder; only dst is created here, so src exists only once a
// test writes files into it.
struct LetterCase : ::testing::Test {
  test::TempDir tmp;
  fs::path src = tmp / "src";
  fs::path dst = tmp / "dst";
  LetterCase() { fs::create_directories(dst); }
};

TEST_F(LetterCase, TwinsOnADestinationIgnoringCaseAreErrorsOnEveryRunAndTheFirstPlannedLands) {
  test::TwinFiles twins;
  const Plan plan = twins.plan(src, dst);
  test::CaseFoldingFiles folding;
  // All three rounds reuse one dst. Round 0 copies the first of each pair (3 files), and later
  // rounds skip those 3 as already there. The 3 twin errors come back every round, so detecting a
  // twin does not depend on what the drive already holds.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto r = run_plan(plan, src, dst, folding);
    EXPECT_EQ(r.summary.copied_files, round == 0 ? 3u : 0u);
    EXPECT_EQ(r.summary.skipped_files, round == 0 ? 0u : 3u);
    ASSERT_EQ(r.summary.errors.size(), 3u);
    std::set<fs::path> failed;
    for (const auto& e : r.summary.errors) failed.insert(e.path);
    EXPECT_EQ(failed, (std::set<fs::path>{dst / "game.zip", dst / "foo.zip", dst / "set/p1.bin"}));
    // The odd indices are the later twins. Each error message names the earlier planned path at i
    // - 1, e.g. names[1]'s error cites names[0].
    for (std::size_t i = 1; i < twins.names.size(); i += 2) {
      const CopyError* e = nullptr;
      for (const auto& x : r.summary.errors)
        if (x.path == dst / twins.names[i]) e = &x;
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->message, letter_case_twin_text(dst / twins.names[i - 1]));
    }
    std::size_t err_lines = 0;
    // Each twin error must also reach the progress log as one line starting "ERR  ", so 3 in all.
    for (const auto& l : r.lines) err_lines += l.starts_with("ERR  ");
    EXPECT_EQ(err_lines, 3u);
    // The one file each pair leaves holds the first planned one's bytes.
    for (std::size_t i = 0; i < twins.names.size(); i += 2)
      EXPECT_EQ(test::read_file(test::CaseFoldingFiles::on_disk(dst, dst / twins.names[i])), twins.contents[i])
          << twins.names[i];
    EXPECT_TRUE(hidden_files(dst).empty());
  }
}

// With the default disk files no twin exists: all 6 planned files land, and a second run skips all
// 6.
TEST_F(LetterCase, TheSameTwinsOnACaseSensitiveDestinationAllLand) {
  test::TwinFiles twins;
  const Plan plan = twins.plan(src, dst);
  auto r = run_plan(plan, src, dst);
  EXPECT_TRUE(r.summary.errors.empty());
  EXPECT_EQ(r.summary.copied_files, 6u);
  for (std::size_t i = 0; i < twins.names.size(); ++i) EXPECT_EQ(test::read_file(dst / twins.names[i]), twins.contents[i]);
  EXPECT_EQ(run_plan(plan, src, dst).summary.skipped_files, 6u);
}

// A build left by an interrupted copy, used as a source: its leftover temporary is a file to
// copy like any other, whichever of the two comes first.
TEST_F(LetterCase, AFileNamedLikeAnotherOnesTemporaryLandsBesideIt) {
  struct Case {
    std::vector<std::string> names;
    bool folding;
  };
  // The cases put the temporary-like name first or last, and add the second form ".qv2-" and a
  // doubly prefixed name. The last case runs on folding files, where ".QV-x.zip" matches x.zip's
  // temporary only because case is ignored.
  const Case cases[] = {
      {{"x.zip", ".qv-x.zip"}, false},
      {{".qv-x.zip", "x.zip"}, false},
      {{"x.zip", ".qv-x.zip", ".qv2-x.zip", ".qv-.qv-x.zip"}, false},
      {{"x.zip", ".QV-x.zip"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} folding={}", fmt::join(c.names, " "), c.folding));
    fs::remove_all(src);
    fs::remove_all(dst);
    fs::create_directories(dst);
    Plan plan;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      // Sizes and fill letters differ by index, e.g. i = 1 gives 137 bytes of 'b', so two files
      // that were swapped or merged show up as a mismatch.
      const std::string body(100 + 37 * i, static_cast<char>('a' + i));
      test::write_file(src / "roms" / c.names[i], body);
      plan.push_back({PlanItem::Copy{src / "roms" / c.names[i], dst / "roms" / c.names[i], body.size()}});
    }
    test::CaseFoldingFiles folding;
    // The cast gives both arms of the conditional the same type, a reference to JobFiles.
    const JobFiles& files = c.folding ? static_cast<const JobFiles&>(folding) : disk_files();
    auto r = run_plan(plan, src, dst, files);
    EXPECT_TRUE(r.summary.errors.empty());
    EXPECT_EQ(r.summary.copied_files, c.names.size());
    for (const auto& name : c.names) {
      // On folding files, on_disk maps the planned path to the name the file really has in dst.
      const fs::path at = c.folding ? test::CaseFoldingFiles::on_disk(dst, dst / "roms" / name) : dst / "roms" / name;
      EXPECT_EQ(test::read_file(at), test::read_file(src / "roms" / name)) << name;
    }
    std::size_t landed = 0;
    // The number of entries must equal the number of planned names: no temporary is left behind
    // and no file is lost.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dst / "roms")) ++landed;
    EXPECT_EQ(landed, c.names.size());
  }
}

// A file named like x.zip's temporary that an earlier run already copied: the run that then
// copies x.zip must not take it for a leftover of its own.
TEST_F(LetterCase, AFileNamedLikeATemporaryCopiedBeforeSurvivesTheNextRun) {
  test::write_file(src / ".qv-x.zip", std::string(300, 'q'));
  test::write_file(src / "x.zip", std::string(500, 'x'));
  const PlanItem hidden{PlanItem::Copy{src / ".qv-x.zip", dst / ".qv-x.zip", 300}};
  const PlanItem plain{PlanItem::Copy{src / "x.zip", dst / "x.zip", 500}};
  // The first run copies only ".qv-x.zip", so it already sits at dst when x.zip's run comes.
  ASSERT_EQ(run_plan({hidden}, src, dst).summary.copied_files, 1u);
  auto r = run_plan({hidden, plain}, src, dst);
  EXPECT_TRUE(r.summary.errors.empty());
  // The one skip is the copy of ".qv-x.zip" made before; its 300 'q' bytes must stay as they were.
  EXPECT_EQ(r.summary.skipped_files, 1u);
  EXPECT_EQ(test::read_file(dst / ".qv-x.zip"), std::string(300, 'q'));
  EXPECT_EQ(test::read_file(dst / "x.zip"), std::string(500, 'x'));
}

PlannedNames names_of(const std::vector<fs::path>& dsts, bool ignores_case) {
  return PlannedNames(dsts.size(), [&](std::size_t i) -> const fs::path& { return dsts[i]; }, ignores_case);
}

TEST(PlannedNames, TwinsAreLaterPathsEqualInOtherLetterCaseOnly) {
  struct Case {
    std::vector<fs::path> dsts;
    bool ignores_case;
    std::vector<std::optional<std::size_t>> twin_of;
  };
  // twin_of(i) is the index of the earliest planned path that differs from i only in letter case.
  // It is nullopt for the first path, for exact repeats and when case matters. In the third case,
  // index 1 repeats index 0 and so gets nullopt, while index 2 gets 0.
  const Case cases[] = {
      {{"/d/Game.zip", "/d/game.zip", "/d/GAME.ZIP"}, true, {std::nullopt, 0, 0}},
      {{"/d/Game.zip", "/d/game.zip"}, false, {std::nullopt, std::nullopt}},
      // The same path twice is one file, not a twin; a twin of it still is.
      {{"/d/Game.zip", "/d/Game.zip", "/d/game.zip"}, true, {std::nullopt, std::nullopt, 0}},
      // Folders count: the whole path below the destination is compared.
      {{"/d/Set/p1.bin", "/d/set/p1.bin", "/d/set/p2.bin"}, true, {std::nullopt, 0, std::nullopt}},
      // Beyond ASCII, as exFAT folds: É and é, Σ and σ and ς.
      {{"/d/Émile.png", "/d/émile.png", "/d/ΣΑΣ", "/d/σας"}, true, {std::nullopt, 0, std::nullopt, 2}},
      {{"/d/a.zip", "/d/b.zip"}, true, {std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    auto names = names_of(c.dsts, c.ignores_case);
    for (std::size_t i = 0; i < c.dsts.size(); ++i) EXPECT_EQ(names.twin_of(i), c.twin_of[i]) << c.dsts[i];
  }
}

TEST(PlannedNames, ATemporaryNeverTakesAPlannedName) {
  struct Case {
    std::vector<fs::path> dsts;
    bool ignores_case;
    std::vector<unsigned> forms;
  };
  // temp_form(i) is the first temporary form whose name is not planned in the same folder. In
  // {x.zip, .qv-x.zip}, form 0 of x.zip is ".qv-x.zip", which is planned, so x.zip gets 1. In the
  // third case x.zip gets 2, because forms 0 and 1 are both planned.
  const Case cases[] = {
      {{"/d/x.zip", "/d/y.zip"}, false, {0, 0}},
      {{"/d/x.zip", "/d/.qv-x.zip"}, false, {1, 0}},
      {{"/d/.qv-x.zip", "/d/x.zip", "/d/.qv2-x.zip"}, false, {0, 2, 0}},
      // Another folder's file of that name is no hindrance.
      {{"/d/a/x.zip", "/d/b/.qv-x.zip"}, false, {0, 0}},
      {{"/d/x.zip", "/d/.QV-X.zip"}, false, {0, 0}},
      {{"/d/x.zip", "/d/.QV-X.zip"}, true, {1, 0}},
  };
  for (const auto& c : cases) {
    auto names = names_of(c.dsts, c.ignores_case);
    for (std::size_t i = 0; i < c.dsts.size(); ++i) EXPECT_EQ(names.temp_form(i), c.forms[i]) << c.dsts[i];
  }
  EXPECT_EQ(temp_name_for("x.zip", 0), ".qv-x.zip");
  EXPECT_EQ(temp_name_for("x.zip", 1), ".qv2-x.zip");
  // A 255-character name gives a 37-character temporary: 5 characters for the ".qv2-" prefix and
  // 32 more.
  EXPECT_EQ(temp_name_for(std::string(255, 'n'), 1).size(), 5u + 32u);
}

}  // namespace
}  // namespace quorvel

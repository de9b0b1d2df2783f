// The job engine: event order and counts, skipping on rerun, cancel, failures, device-offline
// retry and abort, and a rerun after an abort that completes the copy.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>
#include <thread>

#include "copy_job/copy_engine.h"
#include "support/deep_tree.h"
#include "support/faulty_files.h"
#include "support/recording_sink.h"
#include "support/scratch_mount.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets a fresh temporary tree. `tmp` is declared before `src` and `dst` because members
// are initialised in declaration order, and both paths are built from it. Tests that need a real
// drive point `dst` elsewhere later.
struct EngineFixture : ::testing::Test {
  test::TempDir tmp;
  fs::path src = tmp / "src";
  fs::path dst = tmp / "dst";
  // Short device-wait settings keep the offline tests quick. Tests that need a drive to come back,
  // or a cancel during a wait, raise `timeout` before calling run.
  DeviceWaitPolicy policy{.timeout = 60ms, .poll_interval = 2ms, .max_waits_per_file = 4};

  EngineFixture() {
    fs::create_directories(src);
    fs::create_directories(dst);
  }

  // `count` source files f<i>.bin of i+1 bytes (distinct contents), planned into dst/sub.
  Plan file_plan(int count) {
    Plan plan;
    for (int i = 0; i < count; ++i) {
      auto name = fmt::format("f{}.bin", i);
      // File i holds i+1 copies of one letter, cycling through a–z. For example, f0.bin is "a" and
      // f27.bin is 28 'b's, so every size differs and n files sum to n(n+1)/2 bytes.
      test::write_file(src / name, std::string(static_cast<std::size_t>(i + 1), static_cast<char>('a' + i % 26)));
      // The planned size equals the bytes just written, so the engine's started totals match what
      // is on disk.
      plan.push_back({PlanItem::Copy{src / name, dst / "sub" / name, static_cast<std::uint64_t>(i + 1)}});
    }
    return plan;
  }

  // Holds what one job produced: the final summary, every JSON payload the app sink received, and
  // the run-log lines the ProgressSink kept.
  struct Run {
    CopySummary summary;
    std::vector<nlohmann::json> events;
    std::vector<std::string> lines;
  };
  // Each call builds a new RecordingSink and ProgressSink, so events and lines never carry over
  // between runs. The plan is taken by value, so a test can pass the same plan again for a rerun.
  Run run(Plan plan, const JobFiles& files = disk_files(), CancelFlag cancel = nullptr) {
    // A null flag is replaced with a fresh false one, so run_copy always gets a cancel flag it can
    // read.
    if (!cancel) cancel = std::make_shared<std::atomic<bool>>(false);
    test::RecordingSink app;
    ProgressSink sink(app);
    Run r;
    r.summary = run_copy(std::move(plan), false, {src, dst}, cancel, sink, policy, files);
    r.events = app.payloads();
    r.lines = sink.lines();
    return r;
  }

  // Only valid for plans built by file_plan. It compares each dst/sub/f<i>.bin with its source
  // byte for byte.
  void expect_complete_copy(int count) {
    for (int i = 0; i < count; ++i) {
      auto name = fmt::format("f{}.bin", i);
      EXPECT_EQ(test::read_file(dst / "sub" / name), test::read_file(src / name)) << name;
    }
  }
};

// Workers report in no fixed order, so tests count kinds in a multiset instead of checking
// positions.
std::multiset<std::string> kinds(const std::vector<nlohmann::json>& events) {
  std::multiset<std::string> out;
  for (const auto& e : events) out.insert(e["kind"].get<std::string>());
  return out;
}

TEST_F(EngineFixture, EmptyPlanSendsOnlyStarted) {
  auto r = run({});
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.events[0], nlohmann::json::parse(R"({"kind":"started","total_files":0,"total_bytes":0})"));
  EXPECT_EQ(r.lines, std::vector<std::string>{"START files=0 bytes=0"});
  EXPECT_TRUE(r.summary.errors.empty());
  // One check covers all three counters.
  EXPECT_EQ(r.summary.copied_files + r.summary.copied_bytes + r.summary.skipped_files, 0u);
  EXPECT_FALSE(r.summary.cancelled);
}

TEST_F(EngineFixture, CopiesEveryFileThenSkipsAllOnRerun) {
  const int n = 150;  // many files for each of the workers, so they take turns at the cursor
  Plan plan = file_plan(n);
  plan.insert(plan.begin(), {PlanItem::Write{dst / "Settings_Android/Main Menu.xml", "<menu/>\n"}});
  // For n = 150 this is 11325 bytes.
  const std::uint64_t total = n * (n + 1) / 2;

  auto r = run(plan);
  // The events are one started event, one for the generated Write, and one "file" event per copy.
  ASSERT_EQ(r.events.size(), 1u + 1u + n);
  // total_files and total_bytes count only Copy items; the Write item is left out of both.
  EXPECT_EQ(r.events.front(), nlohmann::json({{"kind", "started"}, {"total_files", n}, {"total_bytes", total}}));
  // The generated file comes before any copy.
  EXPECT_EQ(r.events[1]["path"], (dst / "Settings_Android/Main Menu.xml").string());
  // 8 is the length of "<menu/>\n".
  EXPECT_EQ(r.events[1]["bytes_done"], 8);
  std::set<std::string> paths;
  std::uint64_t last_done = 0;
  // The loop starts at index 2, past the started event and the generated file's event.
  for (std::size_t i = 2; i < r.events.size(); ++i) {
    EXPECT_EQ(r.events[i]["kind"], "file");
    EXPECT_EQ(r.events[i]["bytes_total"], 0);
    // bytes_done is a running total across all workers. The largest value is taken rather than the
    // last event's, since events from different workers may arrive out of order.
    last_done = std::max(last_done, r.events[i]["bytes_done"].get<std::uint64_t>());
    paths.insert(r.events[i]["path"].get<std::string>());
  }
  EXPECT_EQ(paths.size(), static_cast<std::size_t>(n));
  // 11325 copied bytes plus the 8 generated ones gives 11333.
  EXPECT_EQ(last_done, total + 8);
  EXPECT_EQ(r.summary.copied_files, n + 1u);
  EXPECT_EQ(r.summary.copied_bytes, total + 8);
  // The lines are START, the COPY for the generated file, then one line per copied file.
  EXPECT_EQ(r.lines.size(), n + 2u);
  EXPECT_EQ(r.lines[1], "COPY " + (dst / "Settings_Android/Main Menu.xml").string());
  EXPECT_EQ(test::read_file(dst / "Settings_Android/Main Menu.xml"), "<menu/>\n");
  expect_complete_copy(n);

  // The same plan over the finished destination. Every copy should now be skipped, with the reason
  // same_size.
  auto again = run(plan);
  EXPECT_EQ(again.summary.skipped_files, static_cast<std::uint64_t>(n));
  EXPECT_EQ(again.summary.copied_files, 1u);  // the generated file is always written
  EXPECT_EQ(kinds(again.events).count("skipped"), static_cast<std::size_t>(n));
  for (const auto& e : again.events)
    if (e["kind"] == "skipped") {
      EXPECT_EQ(e["reason"], "same_size");
    }
}

// Writes add nothing to total_files, but they do advance bytes_done: 5, then 5 + 3 = 8.
TEST_F(EngineFixture, OnlyGeneratedFilesCountAboveTheTotals) {
  Plan plan{{PlanItem::Write{dst / "a/Main Menu.xml", "12345"}}, {PlanItem::Write{dst / "b/Main Menu.xml", "678"}}};
  auto r = run(plan);
  ASSERT_EQ(r.events.size(), 3u);
  EXPECT_EQ(r.events[0]["total_files"], 0);
  EXPECT_EQ(r.events[1]["bytes_done"], 5);
  EXPECT_EQ(r.events[2]["bytes_done"], 8);
  EXPECT_EQ(r.summary.copied_files, 2u);
}

TEST_F(EngineFixture, GeneratedFileFailuresAreRecordedAndTheJobGoesOn) {
  test::FaultyFiles files;
  Plan plan = file_plan(1);
  plan.push_back({PlanItem::Write{dst / "unmakeable/Main Menu.xml", "x"}});
  plan.push_back({PlanItem::Write{dst / "unwritable.xml", "x"}});
  auto r = run(plan, files);
  ASSERT_EQ(r.summary.errors.size(), 2u);
  // The folder failure carries an "io: " prefix; the write failure's message does not.
  EXPECT_EQ(r.summary.errors[0].message, "io: Permission denied (os error 13)");
  EXPECT_EQ(r.summary.errors[1].message, "Read-only file system (os error 30)");
  // "ERR" is padded with a space so it is as wide as the other four-letter line tags.
  EXPECT_EQ(r.lines[1], "ERR  " + (dst / "unmakeable/Main Menu.xml").string() + " :: io: Permission denied (os error 13)");
  EXPECT_EQ(r.summary.copied_files, 1u);
}

TEST_F(EngineFixture, CancelBeforeStartWritesNothing) {
  auto cancel = std::make_shared<std::atomic<bool>>(true);
  Plan plan = file_plan(10);
  plan.push_back({PlanItem::Write{dst / "Main Menu.xml", "x"}});
  auto r = run(plan, disk_files(), cancel);
  // Even a job cancelled before it starts sends its started event, and only that one.
  EXPECT_EQ(r.events.size(), 1u);
  EXPECT_TRUE(r.summary.cancelled);
  // Not even the destination folder was created.
  EXPECT_FALSE(fs::exists(dst / "sub"));
  EXPECT_FALSE(fs::exists(dst / "Main Menu.xml"));
}

TEST_F(EngineFixture, CancelMidJobStopsAndRerunFinishes) {
  const int n = 400;
  Plan plan = file_plan(n);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  test::FaultyFiles files;
  // The cancel is raised from inside the 20th copy. Copies already in flight may still finish,
  // which is why the next checks use bounds rather than one exact count.
  files.after_copy = [&](int attempts) {
    if (attempts == 20) cancel->store(true);
  };
  auto r = run(plan, files, cancel);
  EXPECT_TRUE(r.summary.cancelled);
  EXPECT_GE(r.summary.copied_files, 20u);
  EXPECT_LT(r.summary.copied_files, static_cast<std::uint64_t>(n));
  // Every attempted copy was counted as copied, so the cancel never left a started copy uncounted.
  EXPECT_EQ(r.summary.copied_files, static_cast<std::uint64_t>(files.copy_attempts()));

  auto rerun = run(plan);
  EXPECT_FALSE(rerun.summary.cancelled);
  // The rerun skips exactly what the cancelled run copied, which shows those files were left
  // whole.
  EXPECT_EQ(rerun.summary.skipped_files, r.summary.copied_files);
  EXPECT_EQ(rerun.summary.copied_files + rerun.summary.skipped_files, static_cast<std::uint64_t>(n));
  expect_complete_copy(n);
}

TEST_F(EngineFixture, OrdinaryFailureIsRecordedAndOthersAreCopied) {
  Plan plan = file_plan(5);
  // The planned size of 9 is never checked, because the open fails first.
  plan.push_back({PlanItem::Copy{src / "missing.bin", dst / "sub/missing.bin", 9}});
  auto r = run(plan);
  ASSERT_EQ(r.summary.errors.size(), 1u);
  EXPECT_EQ(r.summary.errors[0], (CopyError{dst / "sub/missing.bin", "io: No such file or directory (os error 2)"}));
  EXPECT_EQ(r.summary.copied_files, 5u);
  EXPECT_EQ(kinds(r.events).count("error"), 1u);
  EXPECT_FALSE(r.summary.cancelled);
  expect_complete_copy(5);
}

TEST_F(EngineFixture, DeviceErrorWithRootsPresentRetriesFourTimesThenGoesOn) {
  test::FaultyFiles files;
  // With 100 planned failures, f0.bin can never succeed within its retries.
  files.fail_copy("f0.bin", EIO, 100);
  auto r = run(file_plan(3), files);
  // f0.bin is tried five times (the first try plus four retries), and each of the other two files
  // once.
  EXPECT_EQ(files.copy_attempts(), 5 + 2);
  ASSERT_EQ(r.summary.errors.size(), 1u);
  EXPECT_EQ(r.summary.errors[0].message, "io: Input/output error (os error 5)");
  // While the roots stay present, an EIO is retried in place and never turns into a device wait.
  EXPECT_EQ(kinds(r.events).count("device_wait"), 0u);
  EXPECT_EQ(r.summary.copied_files, 2u);
  EXPECT_FALSE(r.summary.cancelled);
}

TEST_F(EngineFixture, DriveThatComesBackLetsTheFileBeRetried) {
  // The drive returns after a count of root tests, not a time: a long timeout costs nothing here
  // and keeps a loaded machine's slow polls from giving up first.
  policy.timeout = 20s;
  // Each errno here is made to fail f1.bin once while a root goes missing; every one should end in
  // a wait and then a successful retry.
  for (int err : {EIO, ENXIO, ENODEV, ENOMEDIUM, ETIMEDOUT, EHOSTDOWN, ENOTCONN, ESTALE}) {
    test::FaultyFiles files;
    files.fail_copy("f1.bin", err, 1);
    files.vanish(3);
    auto r = run(file_plan(4), files);
    EXPECT_TRUE(r.summary.errors.empty()) << err;
    EXPECT_EQ(r.summary.copied_files, 4u) << err;
    EXPECT_GE(kinds(r.events).count("device_wait"), 1u) << err;
    EXPECT_FALSE(r.summary.cancelled);
    expect_complete_copy(4);
    // Clearing the copies makes the next errno's run copy again instead of skipping.
    fs::remove_all(dst / "sub");
  }
}

TEST_F(EngineFixture, DriveThatStaysAwayAbortsAndRerunCompletes) {
  const int n = 200;
  Plan plan = file_plan(n);
  test::FaultyFiles files;
  files.fail_copy("f5.bin", ENOTCONN, 1);
  // vanish(-1) keeps the root away for good, so the wait can only end by giving up.
  files.vanish(-1);
  // Copies slow enough that the wait gives up while many files are still to go.
  files.after_copy = [](int) { std::this_thread::sleep_for(2ms); };
  auto r = run(plan, files);
  EXPECT_TRUE(r.summary.cancelled);
  // The 60ms timeout is shown in whole seconds, so the text reads "waited 0s".
  const std::string text = device_offline_text(fs_error_from_errno(ENOTCONN), policy);
  EXPECT_EQ(text,
            "device offline: io: Transport endpoint is not connected (os error 107) (waited 0s without it returning; "
            "run aborted — re-run the copy to resume, already-copied files are skipped)");
  bool found = false;
  // Other files may fail too once the run aborts, so the list is searched rather than indexed.
  for (const auto& e : r.summary.errors) found |= e.message == text;
  EXPECT_TRUE(found);
  EXPECT_GE(kinds(r.events).count("device_wait"), 1u);
  EXPECT_LT(r.summary.copied_files, static_cast<std::uint64_t>(n));
  // Nothing but whole files stands at the destination: no temporaries, no partial copies.
  for (const auto& e : fs::directory_iterator(dst / "sub")) {
    auto name = e.path().filename().string();
    ASSERT_TRUE(name.starts_with("f")) << name;
    EXPECT_EQ(test::read_file(e.path()), test::read_file(src / name));
  }

  // A plain rerun, with no faults, picks up whatever the aborted run left.
  auto rerun = run(plan);
  EXPECT_TRUE(rerun.summary.errors.empty());
  EXPECT_EQ(rerun.summary.copied_files + rerun.summary.skipped_files, static_cast<std::uint64_t>(n));
  expect_complete_copy(n);
}

TEST_F(EngineFixture, SourceChangedWhileBeingCopiedIsAnErrorAndOthersAreCopied) {
  Plan plan = file_plan(3);
  test::write_file(src / "big.bin", std::string(1 << 20, 'b'));
  // 1 << 20 is 1048576 bytes, so the copy is still running when the hook fires.
  plan.push_back({PlanItem::Copy{src / "big.bin", dst / "sub/big.bin", 1 << 20}});
  test::FaultyFiles files;
  // The hook fires at 64 << 10 = 65536 bytes. std::exchange makes sure the source is cut to 1000
  // bytes only on the first call.
  files.during_copy("big.bin", 64 << 10, [&, done = false](std::uint64_t) mutable {
    if (!std::exchange(done, true)) fs::resize_file(src / "big.bin", 1000);
  });
  auto r = run(plan, files);
  ASSERT_EQ(r.summary.errors.size(), 1u);
  EXPECT_EQ(r.summary.errors[0], (CopyError{dst / "sub/big.bin", "changed while being copied"}));
  EXPECT_EQ(r.summary.copied_files, 3u);
  EXPECT_FALSE(r.summary.cancelled);
  EXPECT_EQ(kinds(r.events).count("device_wait"), 0u);
  // Neither the final file nor its temporary name is left behind after the change is detected.
  EXPECT_FALSE(fs::exists(dst / "sub/big.bin"));
  EXPECT_FALSE(fs::exists(dst / "sub" / temp_name_for("big.bin")));
  expect_complete_copy(3);
  // The source as it now stands is copied by the next run.
  auto rerun = run(plan);
  EXPECT_TRUE(rerun.summary.errors.empty());
  // The rerun copies the source as it now is: 1000 bytes.
  EXPECT_EQ(test::read_file(dst / "sub/big.bin"), std::string(1000, 'b'));
}

TEST_F(EngineFixture, FilesBelowPathsPastThePathLimitAreCopied) {
  const auto media = test::deep_folder(src / "Media/Long") / "clip.mp4";
  const auto rom = test::deep_folder(src / "Roms/Long") / "game.zip";
  ASSERT_TRUE(test::write_deep(media, std::string(1000, 'm')));
  ASSERT_TRUE(test::write_deep(rom, std::string(2000, 'r')));
  const auto media_dst = test::deep_folder(dst / "Media/Long") / "clip.mp4";
  const auto rom_dst = test::deep_folder(dst / "Roms/Long") / "game.zip";
  // 1000 + 2000 bytes gives the 3000 copied bytes checked below.
  Plan plan{{PlanItem::Copy{media, media_dst, 1000}}, {PlanItem::Copy{rom, rom_dst, 2000}}};
  auto r = run(plan);
  EXPECT_TRUE(r.summary.errors.empty());
  EXPECT_EQ(r.summary.copied_files, 2u);
  EXPECT_EQ(r.summary.copied_bytes, 3000u);
  EXPECT_EQ(test::read_deep(media_dst), std::string(1000, 'm'));
  EXPECT_EQ(test::read_deep(rom_dst), std::string(2000, 'r'));
  // The deep trees are removed with their own helper.
  test::remove_deep(src / "Media");
  test::remove_deep(src / "Roms");
  test::remove_deep(dst / "Media");
  test::remove_deep(dst / "Roms");
}

TEST_F(EngineFixture, AnyFailureWhileARootIsAbsentWaitsForIt) {
  // ENOENT is no device-offline code: only the absent root makes it one.
  test::FaultyFiles files;
  files.fail_copy("f1.bin", ENOENT, 1);
  files.vanish(3);
  auto r = run(file_plan(4), files);
  EXPECT_TRUE(r.summary.errors.empty());
  EXPECT_GE(kinds(r.events).count("device_wait"), 1u);
  EXPECT_EQ(r.summary.copied_files, 4u);
  expect_complete_copy(4);
}

// A real drive: a tmpfs destination unmounted lazily in the middle of the job, then a fresh one
// mounted in its place.
TEST_F(EngineFixture, DestinationDriveTakenAwayMidJobThenBack) {
  test::ScratchMount drive(tmp / "drive");
  // Where no scratch mount can be made, the test is skipped with the helper's reason.
  if (!drive.mounted()) GTEST_SKIP() << drive.reason();
  // The destination moves onto the mounted drive. The plan below is built by hand for that reason,
  // instead of through file_plan.
  dst = drive.path() / "build";
  fs::create_directories(dst);
  policy = DeviceWaitPolicy{.timeout = 20s, .poll_interval = 10ms, .max_waits_per_file = 4};
  const int n = 600;
  Plan plan;
  for (int i = 0; i < n; ++i) {
    auto name = fmt::format("f{}.bin", i);
    // Sizes of 1000 + i make every file distinct. The files are spread over seven folders, d0 to
    // d6.
    test::write_file(src / name, std::string(static_cast<std::size_t>(1000 + i), static_cast<char>('a' + i % 26)));
    plan.push_back({PlanItem::Copy{src / name, dst / fmt::format("d{}", i % 7) / name, 1000u + i}});
  }
  std::atomic<bool> gone{false};
  bool below_empty = false;
  test::FaultyFiles files;
  files.after_copy = [&](int attempts) {
    // At the 100th copy the drive is lazily detached; `gone` records whether that worked.
    if (attempts == 100) gone.store(drive.detach());
  };
  std::thread returner([&] {
    // Until the job found the drive gone and began its wait (a root test on the failure, one at
    // the wait's start).
    while (!gone.load() || files.root_tests() < 2) std::this_thread::sleep_for(1ms);
    // Only the bare mount point stands on the disk below: nothing was made there.
    below_empty = fs::is_empty(drive.path());
    drive.mount_fresh();
  });
  auto r = run(plan, files);
  returner.join();
  ASSERT_TRUE(gone.load());
  EXPECT_TRUE(below_empty);
  EXPECT_GE(kinds(r.events).count("device_wait"), 1u);
  EXPECT_FALSE(r.summary.cancelled);
  // gtest evaluates the streamed message only on failure, so front() is never called on an empty
  // list.
  EXPECT_TRUE(r.summary.errors.empty()) << r.summary.errors.front().message;
  EXPECT_GT(r.summary.copied_files, 0u);

  auto rerun = run(plan);
  EXPECT_TRUE(rerun.summary.errors.empty());
  EXPECT_EQ(rerun.summary.copied_files + rerun.summary.skipped_files, static_cast<std::uint64_t>(n));
  for (const auto& item : plan) {
    const auto& c = std::get<PlanItem::Copy>(item.value);
    ASSERT_EQ(test::read_file(c.dst()), test::read_file(c.src())) << c.dst_text();
  }
  // The lazily unmounted drive's path below holds nothing either.
  while (drive.detach()) {
  }
  EXPECT_TRUE(fs::is_empty(drive.path()));
}

// A rerun whose drive is swapped for an empty one under it: the job sees it, copies onto the new
// drive what it had not yet found on the old one, and reports no skip it could not stand by.
TEST_F(EngineFixture, DriveSwappedUnderARerunIsNoticedAndFilledAgain) {
  test::ScratchMount drive(tmp / "drive");
  if (!drive.mounted()) GTEST_SKIP() << drive.reason();
  dst = drive.path() / "build";
  fs::create_directories(dst);
  policy = DeviceWaitPolicy{.timeout = 20s, .poll_interval = 10ms, .max_waits_per_file = 4};
  const int n = 3000;
  Plan plan;
  for (int i = 0; i < n; ++i) {
    auto name = fmt::format("f{}.bin", i);
    // The sizes cycle from 1 to 50 bytes, over three folders.
    test::write_file(src / name, std::string(static_cast<std::size_t>(1 + i % 50), 'r'));
    plan.push_back({PlanItem::Copy{src / name, dst / fmt::format("d{}", i % 3) / name, 1u + i % 50}});
  }
  // The first run fills the old drive, so every file of the next run should be a skip at first.
  ASSERT_EQ(run(plan).summary.copied_files, static_cast<std::uint64_t>(n));

  test::FaultyFiles files;
  std::atomic<bool> swapped{false};
  files.after_copy = [&](int attempts) {
    // At the 100th copy the old drive is replaced with an empty one. Sizes checked before the swap
    // no longer describe what is on disk.
    if (attempts == 100 && drive.detach()) swapped.store(drive.mount_fresh());
  };
  auto r = run(plan, files);
  ASSERT_TRUE(swapped.load());
  EXPECT_TRUE(r.summary.errors.empty()) << r.summary.errors.front().message;
  EXPECT_FALSE(r.summary.cancelled);
  EXPECT_GT(r.summary.copied_files, 0u);
  // Each planned file is counted exactly once, either as copied or as skipped.
  EXPECT_EQ(r.summary.copied_files + r.summary.skipped_files, static_cast<std::uint64_t>(n));
  // What was copied is what the new drive holds.
  std::uint64_t on_drive = 0;
  for (const auto& e : fs::recursive_directory_iterator(dst))
    if (e.is_regular_file()) ++on_drive;
  // The new drive holds only what this run reported as copied. Its skips describe files that were
  // on the old drive.
  EXPECT_EQ(on_drive, r.summary.copied_files);

  // The files found on the old drive went with it; the next rerun brings them.
  auto rerun = run(plan);
  EXPECT_TRUE(rerun.summary.errors.empty());
  // The rerun copies exactly the files the swapped run had skipped.
  EXPECT_EQ(rerun.summary.copied_files, r.summary.skipped_files);
  for (const auto& item : plan) {
    const auto& c = std::get<PlanItem::Copy>(item.value);
    ASSERT_EQ(test::read_file(c.dst()), test::read_file(c.src())) << c.dst_text();
  }
}

TEST(DeviceOfflineText, NamesTheFullTimeout) {
  // The default policy's timeout appears in the text as 900s.
  EXPECT_EQ(device_offline_text(fs_error_from_errno(EIO), DeviceWaitPolicy{}),
            "device offline: io: Input/output error (os error 5) (waited 900s without it returning; run aborted — "
            "re-run the copy to resume, already-copied files are skipped)");
}

TEST_F(EngineFixture, WorkerFaultIsPassedOver) {
  test::FaultyFiles files;
  // A copy of f2.bin throws inside a worker. The test checks that this becomes one error and does
  // not stop the others.
  files.throw_on("f2.bin");
  auto r = run(file_plan(40), files);
  // The file whose copy threw is an error with the reason; every other file is copied, and each
  // planned file is counted once.
  ASSERT_EQ(r.summary.errors.size(), 1u);
  // The recorded reason is unexpected_failure_text applied to the thrown message.
  EXPECT_EQ(r.summary.errors[0], (CopyError{dst / "sub/f2.bin", unexpected_failure_text("worker fault")}));
  EXPECT_EQ(r.summary.copied_files, 39u);
  EXPECT_EQ(r.summary.skipped_files, 0u);
  EXPECT_EQ(kinds(r.events).count("error"), 1u);
  EXPECT_EQ(kinds(r.events).count("file"), 39u);
  EXPECT_FALSE(r.summary.cancelled);
  // No partial f2.bin is left behind.
  EXPECT_FALSE(fs::exists(dst / "sub/f2.bin"));
}

// A user's cancel during a device wait ends the job with a record that says so, not one that
// names a timeout that never passed.
TEST_F(EngineFixture, CancelDuringADeviceWaitSaysItWasCancelled) {
  // An hour-long timeout means only the cancel can end the wait.
  policy.timeout = 1h;
  test::FaultyFiles files;
  files.fail_copy("f1.bin", EIO, 1);
  files.vanish(-1);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::thread canceller([&] {
    while (files.root_tests() < 3) std::this_thread::sleep_for(1ms);  // the wait has polled
    cancel->store(true);
  });
  auto r = run(file_plan(3), files, cancel);
  canceller.join();
  EXPECT_TRUE(r.summary.cancelled);
  // The trailing true selects the cancelled wording instead of the timeout wording.
  const std::string text = device_offline_text(fs_error_from_errno(EIO), policy, true);
  EXPECT_EQ(text,
            "device offline: io: Input/output error (os error 5) (the copy was cancelled while waiting for the drive "
            "to return — re-run the copy to resume, already-copied files are skipped)");
  ASSERT_FALSE(r.summary.errors.empty());
  // Every error carries the cancelled text; none of them names the timeout.
  for (const auto& e : r.summary.errors) EXPECT_EQ(e.message, text);
  EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "ERR  " + (dst / "sub/f1.bin").string() + " :: " + text),
            r.lines.end());
}

TEST_F(EngineFixture, SkipsBeforeAWorkerFaultStillCount) {
  Plan plan = file_plan(40);
  // The first run copies all 40 files, so the faulty run should skip everything except f30.bin.
  ASSERT_EQ(run(plan).summary.copied_files, 40u);
  test::FaultyFiles files;
  files.throw_on("f30.bin");
  auto r = run(plan, files);
  // The 39 skips made before or beside the throwing file are still counted and reported.
  EXPECT_EQ(r.summary.skipped_files, 39u);
  EXPECT_EQ(kinds(r.events).count("skipped"), 39u);
}

TEST_F(EngineFixture, DuplicateDestinationsEndWithOneWholeFile) {
  test::write_file(src / "one", std::string(100000, '1'));
  test::write_file(src / "two", std::string(200000, '2'));
  Plan plan;
  // The 20 items alternate between the two sources: odd indexes use "one", even ones use "two".
  // Their planned size is 0.
  for (int i = 0; i < 20; ++i) plan.push_back({PlanItem::Copy{src / (i % 2 ? "one" : "two"), dst / "same", 0}});
  auto r = run(plan);
  EXPECT_TRUE(r.summary.errors.empty());
  auto text = test::read_file(dst / "same");
  // Whichever copy lands last, the file is one source whole, never a mix of the two.
  EXPECT_TRUE(text == test::read_file(src / "one") || text == test::read_file(src / "two"));
  // Exactly one entry remains, so no temporary file is left over.
  EXPECT_EQ(std::distance(fs::directory_iterator(dst), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace quorvel

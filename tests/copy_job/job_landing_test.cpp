// The job's landing: when it is due, the order of one landing's steps and events, a flush whose
// failure comes back on another file's sync (as FUSE drivers report it), a drive that fails every
// flush, and a copy of many small files under a desktop's limit of open files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "copy_job/copy_engine.h"
#include "copy_job/job_landing.h"
#include "support/disk_backed_files.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(LandingDue, ByAgeBytesFoldersOrIdleWorkersAndFullAtTwiceThat) {
  const LandingLimits limits{.every = 500ms, .folders = 10};
  const std::uint64_t due = 1000;
  struct Case {
    const char* what;
    PendingLoad load;
    bool due;
    bool full;
  } cases[] = {
      {"nothing pending, though the workers wait", {.files = 0, .workers_idle = true}, false, false},
      {"young, small, few folders", {.files = 3, .bytes = 999, .folders = 9, .age = 499ms}, false, false},
      {"old enough", {.files = 1, .bytes = 1, .folders = 1, .age = 500ms}, true, false},
      {"large enough", {.files = 1, .bytes = 1000, .folders = 1}, true, false},
      {"over enough folders", {.files = 10, .bytes = 10, .folders = 10}, true, false},
      {"a worker has nothing left", {.files = 1, .bytes = 1, .folders = 1, .workers_idle = true}, true, false},
      {"twice the bytes", {.files = 2, .bytes = 2000, .folders = 1}, true, true},
      {"twice the folders", {.files = 20, .bytes = 20, .folders = 20}, true, true},
      // No count of files makes it due or full: a million empty files in one folder pend until
      // the half second is up.
      {"many empty files", {.files = 1000000, .bytes = 0, .folders = 1, .age = 10ms}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(landing_due(c.load, due, limits), c.due) << c.what;
    EXPECT_EQ(landing_full(c.load, due, limits), c.full) << c.what;
  }
}

TEST(LandingDue, TheBytesFollowTheDrivesPace) {
  const LandingLimits limits{.least_bytes = 1 << 20, .most_bytes = 64 << 20, .flush_time = 250ms};
  struct Case {
    std::uint64_t bytes;
    std::chrono::milliseconds took;
    std::uint64_t due;
  } cases[] = {
      {8 << 20, 1000ms, 2 << 20},      // a stick of 8 MB/s: what it writes in a quarter second
      {20 << 20, 1000ms, 5 << 20},     // 20 MB/s
      {1 << 20, 1000ms, 1 << 20},      // slower than the least: the least
      {512 << 20, 1000ms, 64 << 20},   // a fast disk: the most
      {1 << 20, 0ms, 64 << 20},        // too quick to time
  };
  for (const auto& c : cases) EXPECT_EQ(due_bytes_for(c.bytes, c.took, limits), c.due) << c.bytes << " " << c.took.count();

  // What each writer may have on its way: a twentieth of a second of the drive, 1 to 4 MB.
  struct Bound {
    std::uint64_t bytes;
    std::chrono::milliseconds took;
    std::uint64_t bound;
  } bounds[] = {
      {20 << 20, 1000ms, 1 << 20},   // a 20 MB/s stick: the least
      {40 << 20, 1000ms, 2 << 20},   // 40 MB/s
      {512 << 20, 1000ms, 4 << 20},  // a fast disk: the most
      {1 << 20, 0ms, 4 << 20},       // too quick to time
  };
  for (const auto& b : bounds)
    EXPECT_EQ(in_flight_bound_for(b.bytes, b.took, LandingLimits{}), b.bound) << b.bytes << " " << b.took.count();
}

// What one test's fake drive and sink did, in the order they did it.
struct OrderLog {
  std::mutex lock;
  std::vector<std::string> ops;
  void add(std::string op) {
    std::lock_guard hold(lock);
    ops.push_back(std::move(op));
  }
};

class LoggingSink : public EventSink {
 public:
  explicit LoggingSink(OrderLog& log) : log_(log) {}
  void emit(std::string_view, std::string payload_json) const override {
    const auto event = nlohmann::json::parse(payload_json);
    if (event["kind"] == "file") log_.add("event " + fs::path(event["path"].get<std::string>()).filename().string());
    std::lock_guard hold(lock_);
    events_.push_back(event);
  }
  std::vector<nlohmann::json> events() const {
    std::lock_guard hold(lock_);
    return events_;
  }

 private:
  OrderLog& log_;
  mutable std::mutex lock_;
  mutable std::vector<nlohmann::json> events_;
};

// The real disk, its landing calls logged; `whole_drive` false makes it a drive that syncfs
// does not reach, synced file by file (FUSE). A file named `damaged` has its data dropped by the
// drive the first `damages` times it is synced, and the failure is reported to the sync that
// comes next, whichever file's it is, or to the next flush of any kind.
class LandingDrive : public test::DiskBackedFiles {
 public:
  LandingDrive(OrderLog& log, bool whole_drive) : log_(log), whole_drive_(whole_drive) {}
  std::string damaged;
  mutable int damages = 0;
  bool fail_every_sync = false;

  bool syncfs_reaches_drive(int watch) const override {
    return whole_drive_ && disk_files().syncfs_reaches_drive(watch);
  }
  int sync_drive(int watch) const override {
    log_.add("data-or-names");
    if (int e = reported()) return e;
    return disk_files().sync_drive(watch);
  }
  int sync_pending_data(const PendingFile& file) const override {
    log_.add("data " + file.name);
    {
      std::lock_guard hold(lock_);
      if (file.name == damaged && damages > 0) {
        --damages;
        ++damaged_syncs_;
        // The drive took other bytes than were written, and says so to the next sync.
        const int fd = ::openat(file.folder->get(), file.temp.c_str(), O_WRONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::pwrite(fd, "#", 1, 0), 1);
        ::close(fd);
        unreported_ = EIO;
        return disk_files().sync_pending_data(file);
      }
    }
    if (int e = reported()) return e;
    return disk_files().sync_pending_data(file);
  }
  int rename_pending(const PendingFile& file) const override {
    log_.add("rename " + file.name);
    return disk_files().rename_pending(file);
  }
  int sync_landed(const PendingFile& file) const override {
    log_.add("names");
    if (int e = reported()) return e;
    return disk_files().sync_landed(file);
  }
  int sync_folder(int folder) const override {
    if (int e = reported()) return e;
    return disk_files().sync_folder(folder);
  }
  std::expected<void, FsError> flush(const HeldFolder& folder) const override {
    if (int e = reported()) return std::unexpected(fs_error_from_errno(e));
    return disk_files().flush(folder);
  }
  CopyOutcome copy_file(const fs::path& src, const fs::path& dst, const CopyContext& ctx) const override {
    {
      std::lock_guard hold(lock_);
      ++copies_[dst.filename().string()];
    }
    return disk_files().copy_file(src, dst, ctx);
  }
  int copies_of(const std::string& name) const {
    std::lock_guard hold(lock_);
    auto it = copies_.find(name);
    return it == copies_.end() ? 0 : it->second;
  }
  int damaged_syncs() const {
    std::lock_guard hold(lock_);
    return damaged_syncs_;
  }

 private:
  int reported() const {
    std::lock_guard hold(lock_);
    if (fail_every_sync) return EIO;
    return std::exchange(unreported_, 0);
  }
  OrderLog& log_;
  bool whole_drive_;
  mutable std::mutex lock_;
  mutable int unreported_ = 0;
  mutable int damaged_syncs_ = 0;
  mutable std::map<std::string, int> copies_;
};

struct Landing : ::testing::Test {
  test::TempDir tmp;
  fs::path src = tmp / "src", dst = tmp / "dst";
  OrderLog order;
  DeviceWaitPolicy policy{.timeout = 10s, .poll_interval = 1ms, .max_waits_per_file = 4};

  Landing() { fs::create_directories(dst); }

  // `count` files f<i>.bin of 100 + i bytes, in two folders.
  Plan plan(int count) {
    Plan p;
    for (int i = 0; i < count; ++i) {
      const auto name = fmt::format("f{}.bin", i);
      test::write_file(src / name, std::string(100u + i, static_cast<char>('a' + i % 26)));
      p.push_back({PlanItem::Copy{src / name, dst / (i % 2 ? "odd" : "even") / name, 100u + i}});
    }
    return p;
  }
  struct Run {
    CopySummary summary;
    std::vector<nlohmann::json> events;
  };
  Run run(const Plan& p, const JobFiles& files) {
    LoggingSink app(order);
    ProgressSink sink(app);
    Run r;
    r.summary = run_copy(p, false, {src, dst}, std::make_shared<std::atomic<bool>>(false), sink, policy, files);
    r.events = app.events();
    return r;
  }
  void expect_whole_copy(const Plan& p) {
    for (const auto& item : p) {
      const auto& c = std::get<PlanItem::Copy>(item.value);
      EXPECT_EQ(test::read_file(c.dst()), test::read_file(c.src())) << c.dst_text();
    }
    for (const char* folder : {"even", "odd"})
      for (const auto& e : fs::directory_iterator(dst / folder))
        EXPECT_FALSE(e.path().filename().string().starts_with(".qv")) << e.path();
  }
};

std::size_t count_kind(const std::vector<nlohmann::json>& events, const char* kind) {
  std::size_t n = 0;
  for (const auto& e : events) n += e["kind"] == kind;
  return n;
}

// Each file's steps in one landing: its data written back, then its rename, then the names
// written back, and only then its "file" event; never an event before the names' flush of the
// landing that renamed it.
TEST_F(Landing, EachLandingFlushesTheDataThenRenamesThenFlushesTheNamesThenReports) {
  for (const bool whole_drive : {true, false}) {
    order.ops.clear();
    fs::remove_all(dst);
    fs::create_directories(dst);
    LandingDrive drive(order, whole_drive);
    const Plan p = plan(300);
    auto r = run(p, drive);
    EXPECT_TRUE(r.summary.errors.empty()) << whole_drive;
    EXPECT_EQ(r.summary.copied_files, 300u);
    expect_whole_copy(p);

    // Read the log as landings: a run of data flushes, a run of renames, one names flush, the
    // events. The first flush after a run of renames is that landing's names flush.
    enum Step { data, renames, names, events } step = events;
    std::set<std::string> flushed, renamed, reported;
    std::size_t landings = 0;
    for (const std::string& op : order.ops) {
      const bool is_data = op.starts_with("data");
      const bool is_rename = op.starts_with("rename ");
      const bool is_names = op == "names" || (op == "data-or-names" && step == renames);
      const bool is_event = op.starts_with("event ");
      if (is_rename) {
        ASSERT_TRUE(step == data || step == renames) << op;
        const std::string name = op.substr(7);
        if (!whole_drive) {
          EXPECT_TRUE(flushed.contains(name)) << name << " renamed before its data was flushed";
        }
        renamed.insert(name);
        step = renames;
      } else if (is_names) {
        ASSERT_EQ(step, renames) << "a names flush with no rename before it";
        step = names;
      } else if (is_data) {
        if (step != data) {
          ++landings;
          flushed.clear();
          renamed.clear();
        }
        if (op.starts_with("data ")) flushed.insert(op.substr(5));
        step = data;
      } else if (is_event) {
        ASSERT_TRUE(step == names || step == events) << op << " before its landing's names flush";
        EXPECT_TRUE(renamed.contains(op.substr(6))) << op << " not renamed in this landing";
        EXPECT_TRUE(reported.insert(op.substr(6)).second) << op << " twice";
        step = events;
      }
    }
    EXPECT_EQ(reported.size(), 300u);
    EXPECT_GE(landings, 1u);
    // A few landings, not one per file or per worker's batch.
    EXPECT_LT(landings, 100u) << whole_drive;
  }
}

// The drive drops one file's data and tells the next sync, another file's: nothing of that
// landing lands, everything written since is copied anew, and the damaged file is reported once,
// after its good copy landed.
TEST_F(Landing, AFlushFailureReportedOnAnotherFilesSyncCopiesTheLandingAnew) {
  LandingDrive drive(order, false);
  drive.damaged = "f37.bin";
  drive.damages = 1;
  const Plan p = plan(200);
  auto r = run(p, drive);
  EXPECT_EQ(drive.damaged_syncs(), 1);
  EXPECT_TRUE(r.summary.errors.empty()) << r.summary.errors.front().message;
  EXPECT_EQ(r.summary.copied_files, 200u);
  EXPECT_EQ(r.summary.skipped_files, 0u);
  EXPECT_EQ(count_kind(r.events, "file"), 200u);
  EXPECT_GE(drive.copies_of("f37.bin"), 2);
  expect_whole_copy(p);
  // Every rename of the damaged file came after its second copy: the first never had its name.
  std::size_t renames = 0;
  for (const auto& op : order.ops) renames += op == "rename f37.bin";
  EXPECT_EQ(renames, 1u);
}

// The failure that was a landing file's is told to a flush outside the landing while the landing
// flushes: here the write probe of the device wait that another file's failed copy began. On
// FUSE every file's sync syncs the one device, so whichever asks first is told. The damaged file
// is not reported as it stands: it is copied anew and reported once, whole.
class ProbeTakesTheFailure : public LandingDrive {
 public:
  using LandingDrive::LandingDrive;
  CopyOutcome copy_file(const fs::path& src, const fs::path& dst, const CopyContext& ctx) const override {
    const std::string name = dst.filename().string();
    if (name == "f50.bin" && !failed_.exchange(true)) {
      // Fails only once f37's first copy lies damaged in its temporary, not yet flushed.
      wait_for([&] { return damaged_.load(); });
      return CopyFailed{fs_error_from_errno(EIO)};
    }
    CopyOutcome outcome = LandingDrive::copy_file(src, dst, ctx);
    if (auto* held = std::get_if<CopyHeld>(&outcome); held && name == "f37.bin" && !damaged_.exchange(true)) {
      const int fd = ::openat(held->file.folder->get(), held->file.temp.c_str(), O_WRONLY | O_CLOEXEC);
      EXPECT_GE(fd, 0);
      EXPECT_EQ(::pwrite(fd, "#", 1, 0), 1);
      ::close(fd);
      unreported_ = EIO;
    }
    return outcome;
  }
  bool root_present(const DeviceRoot& root) const override {
    // The probe's own flush is told of the failure, and the probe says the drive did not answer.
    if (root.written && unreported_.exchange(0) != 0) {
      probed_ = true;
      return false;
    }
    return LandingDrive::root_present(root);
  }
  int sync_pending_data(const PendingFile& file) const override {
    // The landing's flush of the damaged file comes after the probe where it can (a landing that
    // holds every other flush back meanwhile does not wait long).
    if (file.name == "f37.bin") wait_for([&] { return probed_.load(); }, 1s);
    if (int e = unreported_.exchange(0)) return e;
    return LandingDrive::sync_pending_data(file);
  }

 private:
  template <class Done>
  static void wait_for(Done done, std::chrono::milliseconds limit = 10s) {
    for (auto until = std::chrono::steady_clock::now() + limit; !done() && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(1ms);
  }
  mutable std::atomic<bool> failed_{false}, damaged_{false}, probed_{false};
  mutable std::atomic<int> unreported_{0};
};

TEST_F(Landing, AFailureToldToAProbeOutsideTheLandingCopiesTheFilesItMayHaveHitAnew) {
  ProbeTakesTheFailure drive(order, false);
  const Plan p = plan(200);
  auto r = run(p, drive);
  EXPECT_TRUE(r.summary.errors.empty()) << r.summary.errors.front().message;
  EXPECT_EQ(r.summary.copied_files, 200u);
  EXPECT_EQ(count_kind(r.events, "file"), 200u);
  EXPECT_GE(drive.copies_of("f37.bin"), 2);
  expect_whole_copy(p);
}

// A drive that fails every flush: no file gets its name or is reported copied; each is tried
// again up to the limit and then is an error, and every planned file is counted once.
TEST_F(Landing, ADriveThatFailsEveryFlushReportsEachFileAsAnError) {
  for (const bool whole_drive : {true, false}) {
    fs::remove_all(dst);
    fs::create_directories(dst);
    LandingDrive drive(order, whole_drive);
    drive.fail_every_sync = true;
    const Plan p = plan(20);
    auto r = run(p, drive);
    EXPECT_EQ(r.summary.copied_files, 0u) << whole_drive;
    EXPECT_EQ(count_kind(r.events, "file"), 0u);
    // The files' errors, then the final flush's (a drive that fails every flush ends the job as
    // one that went away).
    ASSERT_EQ(r.summary.errors.size(), 21u) << whole_drive;
    for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(r.summary.errors[i].message, "io: Input/output error (os error 5)");
    EXPECT_EQ(drive.copies_of("f3.bin"), 5);
    // Neither a final name nor a temporary is left.
    for (const auto& e : fs::recursive_directory_iterator(dst))
      if (e.is_regular_file()) ADD_FAILURE() << e.path();
  }
}

// Runs a copy of `files` small files over `folders` folders in a child process whose limit of
// open files is `limit`, soft and hard; its exit code is the number of failed files (at most
// 100), 101 when the limit could not be set, 102 when not every file was copied.
int copy_under_limit(const fs::path& root, int files, int folders, rlim_t limit) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    struct rlimit rl {limit, limit};
    if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) ::_exit(101);
    Plan p;
    for (int i = 0; i < files; ++i) {
      const auto name = fmt::format("f{}.bin", i);
      test::write_file(root / "src" / name, std::string(64, static_cast<char>('a' + i % 26)));
      p.push_back({PlanItem::Copy{root / "src" / name, root / "dst" / fmt::format("d{}", i % folders) / name, 64}});
    }
    std::filesystem::create_directories(root / "dst");
    class Quiet : public EventSink {
      void emit(std::string_view, std::string) const override {}
    } app;
    ProgressSink sink(app);
    auto summary = run_copy(p, false, {root / "src", root / "dst"}, std::make_shared<std::atomic<bool>>(false), sink,
                            DeviceWaitPolicy{});
    if (!summary.errors.empty()) ::_exit(static_cast<int>(std::min<std::size_t>(summary.errors.size(), 100)));
    ::_exit(summary.copied_files == static_cast<std::uint64_t>(files) ? 0 : 102);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// A desktop's usual limit of 1,024 open files: a copy of 4,000 small files, in one folder and over
// many, copies every one.
TEST(LandingDescriptors, ACopyOfManySmallFilesFitsADesktopsLimitOfOpenFiles) {
  for (const int folders : {1, 400}) {
    test::TempDir tmp;
    EXPECT_EQ(copy_under_limit(tmp.path(), 4000, folders, 1024), 0) << folders;
    std::size_t copied = 0;
    for (const auto& e : fs::recursive_directory_iterator(tmp / "dst")) copied += e.is_regular_file();
    EXPECT_EQ(copied, 4000u) << folders;
  }
}

}  // namespace
}  // namespace quorvel

// The data-parallel pool: every job runs once, with all, some or none of the threads it asked
// for, nested groups included; a job's failure reaches its group's wait; the workers do run
// jobs side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/work_pool.h"

namespace quorvel {
namespace {

// Gives the first `granted` threads asked for, then refuses as a process limit does.
WorkPool::ThreadStarter starter_granting(unsigned granted, std::shared_ptr<std::atomic<unsigned>> asked) {
  return [granted, asked](std::function<void()> body) -> std::error_code {
    if (asked->fetch_add(1) >= granted) return std::make_error_code(std::errc::resource_unavailable_try_again);
    return WorkPool::start_std_thread(std::move(body));
  };
}

TEST(WorkPool, EveryJobRunsOnceWithTheThreadsItCouldHave) {
  struct Case {
    unsigned wanted, granted;
  };
  for (const Case c : {Case{4, 0}, Case{4, 1}, Case{4, 4}, Case{1, 1}}) {
    SCOPED_TRACE(testing::Message() << c.granted << " of " << c.wanted << " threads");
    auto asked = std::make_shared<std::atomic<unsigned>>(0);
    WorkPool pool(c.wanted, starter_granting(c.granted, asked));
    EXPECT_EQ(pool.concurrency(), c.granted + 1);

    // Each outer job waits for a group of its own while the caller waits for all of them.
    constexpr std::size_t outer = 200, inner = 25;
    std::vector<std::atomic<int>> runs(outer * inner);
    parallel_for_each_index(
        outer,
        [&](std::size_t i) {
          TaskGroup group(pool);
          for (std::size_t k = 0; k < inner; ++k) group.run([&, i, k] { runs[i * inner + k].fetch_add(1); });
          group.wait();
        },
        pool);
    for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << "job " << i;

    std::vector<int> seen(1003, 0);
    parallel_for_runs(
        seen.size(), 64,
        [&](std::size_t begin, std::size_t end) {
          for (std::size_t i = begin; i < end; ++i) ++seen[i];
        },
        pool);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(seen.size()));
    // A refused thread is not asked for again at once by every group (here two hundred), since
    // folder listings come by the thousand.
    EXPECT_LT(asked->load(), c.wanted + 10);
  }
}

TEST(WorkPool, AJobsFailureReachesItsGroupAndTheOthersStillRun) {
  for (unsigned granted : {0u, 3u}) {
    auto asked = std::make_shared<std::atomic<unsigned>>(0);
    WorkPool pool(3, starter_granting(granted, asked));
    std::atomic<int> ran{0};
    TaskGroup group(pool);
    for (int i = 0; i < 50; ++i)
      group.run([&, i] {
        ran.fetch_add(1);
        if (i == 17) throw std::runtime_error("job 17");
      });
    EXPECT_THROW(
        {
          try {
            group.wait();
          } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "job 17");
            throw;
          }
        },
        std::runtime_error);
    EXPECT_EQ(ran.load(), 50);
    // The group serves again, its failure reported once.
    group.run([&] { ran.fetch_add(1); });
    EXPECT_NO_THROW(group.wait());
    EXPECT_EQ(ran.load(), 51);
  }
}

TEST(WorkPool, WorkersRunJobsSideBySide) {
  WorkPool pool(2);
  ASSERT_EQ(pool.concurrency(), 3u);
  // Three jobs that each wait for all three to have begun: only three threads at once get past.
  std::mutex m;
  std::condition_variable cv;
  int begun = 0;
  std::set<std::thread::id> threads;
  std::atomic<int> met{0};
  TaskGroup group(pool);
  for (int i = 0; i < 3; ++i)
    group.run([&] {
      std::unique_lock lock(m);
      ++begun;
      threads.insert(std::this_thread::get_id());
      cv.notify_all();
      if (cv.wait_for(lock, std::chrono::seconds(30), [&] { return begun == 3; })) met.fetch_add(1);
    });
  group.wait();
  EXPECT_EQ(met.load(), 3);
  EXPECT_EQ(threads.size(), 3u);
}

}  // namespace
}  // namespace quorvel

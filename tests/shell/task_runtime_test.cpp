// The task runtime runs every task, also when a task holds the last reference to the shell or
// one throws.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "shell/app_handle.h"
#include "shell/invoke.h"

namespace quorvel {
namespace {

TEST(TaskRuntime, RunsTasksConcurrently) {
  TaskRuntime rt(4);
  std::promise<void> both;
  std::atomic<int> started{0};
  std::promise<void> gate;
  auto gate_f = gate.get_future().share();
  for (int i = 0; i < 2; ++i)
    rt.spawn([&, gate_f] {
      if (++started == 2) both.set_value();
      gate_f.wait();
    });
  // Both tasks are running at once before either is let go.
  EXPECT_EQ(both.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  gate.set_value();
}

TEST(TaskRuntime, LastHandleDroppedInsideATaskDoesNotHang) {
  std::promise<void> done;
  auto finished = done.get_future();
  {
    auto core = std::make_shared<ShellCore>();
    AppHandle app(core);
    core.reset();
    app.spawn([app, &done]() mutable { done.set_value(); });
  }
  EXPECT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(TaskRuntime, ATaskThatThrowsLeavesTheWorkersRunning) {
  TaskRuntime rt(1);
  rt.spawn([] { throw std::bad_alloc(); });
  rt.spawn([] { throw 42; });
  std::promise<void> done;
  rt.spawn([&] { done.set_value(); });
  EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// Signals when it is destroyed; a task that holds it is gone once the signal comes.
struct Farewell {
  std::shared_ptr<std::promise<void>> gone = std::make_shared<std::promise<void>>();
  Farewell() = default;
  Farewell(const Farewell&) = default;
  ~Farewell() {
    if (gone.use_count() == 1) gone->set_value();
  }
};

// A runtime stopped from its one worker (the last reference dropped in a task), with a task
// still queued behind: run or dropped as asked.
bool queued_task_ran(TaskRuntime::AtStop at_stop) {
  auto rt = std::make_shared<std::unique_ptr<TaskRuntime>>(std::make_unique<TaskRuntime>(1, at_stop));
  std::promise<void> first_queued;
  auto ran = std::make_shared<std::atomic<bool>>(false);
  std::future<void> gone;
  (*rt)->spawn([rt, f = first_queued.get_future().share()] {
    f.wait();
    rt->reset();  // the destructor runs here, on the worker, with the second task queued
  });
  {
    Farewell farewell;
    gone = farewell.gone->get_future();
    (*rt)->spawn([ran, farewell] { *ran = true; });
  }
  first_queued.set_value();
  EXPECT_EQ(gone.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  return *ran;
}

TEST(TaskRuntime, AStopFinishesOrDropsTheQueuedTasksAsAsked) {
  EXPECT_TRUE(queued_task_ran(TaskRuntime::AtStop::finish_queued));
  EXPECT_FALSE(queued_task_ran(TaskRuntime::AtStop::drop_queued));
}

// A reply channel that records what it delivers.
struct Recorded : ReplyChannel {
  std::vector<std::pair<bool, std::string>> got;
  void deliver(bool ok, std::string body) override { got.emplace_back(ok, std::move(body)); }
};

TEST(ReplyChannel, OneReplyEvenWhenTheErrorCannotBeWritten) {
  Recorded r;
  r.reject_out_of_memory();
  r.reject(nlohmann::json("later"));
  r.resolve("null");
  ASSERT_EQ(r.got.size(), 1u);
  EXPECT_EQ(r.got[0], (std::pair<bool, std::string>{false, "\"out of memory\""}));
  Recorded plain;
  plain.reject(nlohmann::json({{"kind", "other"}}));
  EXPECT_EQ(plain.got, (std::vector<std::pair<bool, std::string>>{{false, R"({"kind":"other"})"}}));
}

}  // namespace
}  // namespace quorvel

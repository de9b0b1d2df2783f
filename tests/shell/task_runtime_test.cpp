// The task runtime runs every task, also when a task holds the last reference to the shell.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "shell/app_handle.h"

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

}  // namespace
}  // namespace quorvel

// The runtime owns its threads: the end of a run stops them, wakes their waits
// and joins them, and says so when one cannot be ended in time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using pixmora::app::Runtime;
using Clock = std::chrono::steady_clock;

TEST(Runtime, TheEndOfTheRunWakesSleepersAndRunsStopHooksOnce) {
  Runtime runtime(2);
  std::atomic<int> hooks{0}, looks{0};
  runtime.on_stop([&] { ++hooks; });
  // A periodic check that would otherwise sleep for an hour.
  runtime.spawn_thread("test-hourly", [&] {
    while (!runtime.sleep_for(1h)) ++looks;
  });
  auto begun = Clock::now();
  EXPECT_TRUE(runtime.shutdown(1s));
  EXPECT_LT(Clock::now() - begun, 200ms);
  EXPECT_EQ(hooks.load(), 1);
  EXPECT_EQ(looks.load(), 0);
  runtime.begin_stop();
  EXPECT_EQ(hooks.load(), 1);
  // Hooks given after the stop run at once; threads asked for then never start.
  runtime.on_stop([&] { ++hooks; });
  EXPECT_EQ(hooks.load(), 2);
  bool started = false;
  runtime.spawn_thread("test-late", [&] { started = true; });
  EXPECT_FALSE(started);
}

TEST(Runtime, QueuedWorkStillRunsAndBlockingWorkRunsInlineOnceThePoolStopped) {
  Runtime runtime(1);
  std::promise<void> release;
  std::atomic<int> done{0};
  std::atomic<int> blocking_answer{0};
  runtime.spawn([&] { release.get_future().wait(); });
  for (int i = 0; i < 3; ++i) runtime.spawn([&] { ++done; });
  runtime.spawn_serial([&] { ++done; });
  std::thread stopper([&] { EXPECT_TRUE(runtime.shutdown(5s)); });
  std::this_thread::sleep_for(50ms);
  release.set_value();
  stopper.join();
  EXPECT_EQ(done.load(), 4);
  // A task of a stopped runtime that still needs the blocking pool gets its answer.
  blocking_answer = runtime.blocking([] { return 42; });
  EXPECT_EQ(blocking_answer.load(), 42);
}

TEST(Runtime, AThreadThatCannotBeWokenIsReportedWhenTheLimitPasses) {
  auto* runtime = new Runtime(1);  // left alive: its stuck thread still refers to it
  auto* stuck = new std::promise<void>();
  runtime->spawn_blocking([stuck] { stuck->get_future().wait(); });
  auto begun = Clock::now();
  EXPECT_FALSE(runtime->shutdown(150ms));
  EXPECT_GE(Clock::now() - begun, 150ms);
  EXPECT_LT(Clock::now() - begun, 1s);
  stuck->set_value();  // the let-go thread ends on its own; the process would have ended already
}

TEST(Runtime, TheLaneRunsItsTasksOneAtATimeInOrder) {
  Runtime runtime(4);
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<int> order;
  std::mutex mutex;
  for (int i = 0; i < 20; ++i)
    runtime.spawn_serial([&, i] {
      if (++inside > 1) overlapped = true;
      std::this_thread::sleep_for(1ms);
      {
        std::lock_guard lock(mutex);
        order.push_back(i);
      }
      --inside;
    });
  runtime.shutdown();
  EXPECT_FALSE(overlapped.load());
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

}  // namespace

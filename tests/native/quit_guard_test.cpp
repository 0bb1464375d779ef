// The native quit guard on a fake clock: the watchdog is run by the test
// itself, so hours of quit-guard time take microseconds.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/lifecycle.hpp"
#include "app/runtime.hpp"
#include "quit_guard/quit_guard.hpp"

namespace {

namespace qg = pixmora::quit_guard;
using pixmora::app::json;

// Time passes only while the watchdog sleeps; what the page does at a given
// moment runs as part of that sleep.
class StepClock : public qg::Clock {
 public:
  explicit StepClock(std::uint64_t start) : now_(start) {}
  std::uint64_t now_ms() override { return now_.load(); }
  void sleep_for(std::chrono::milliseconds d) override {
    std::uint64_t until = now_.load() + static_cast<std::uint64_t>(d.count());
    while (!actions_.empty() && actions_.begin()->first <= until) {
      auto [at, action] = *actions_.begin();
      actions_.erase(actions_.begin());
      now_.store(at);
      action();
    }
    now_.store(until);
  }
  void at(std::uint64_t ms, std::function<void()> action) { actions_.emplace(ms, std::move(action)); }

 private:
  std::atomic<std::uint64_t> now_;
  std::multimap<std::uint64_t, std::function<void()>> actions_;
};

class QuitHost : public pixmora::app::Host {
 public:
  explicit QuitHost(qg::Clock& clock) : clock_(clock) {}
  void emit(std::string_view event, const json& payload) override {
    if (refuse_events) throw std::runtime_error("no page to deliver to");
    std::lock_guard lock(mutex_);
    events.push_back({std::string(event), payload});
  }
  void run_on_main(std::function<void()> task) override { task(); }
  void exit(int code) override {
    std::lock_guard lock(mutex_);
    exits.push_back({code, clock_.now_ms()});
    cv_.notify_all();
  }
  bool wait_for_exit() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return !exits.empty(); });
  }

  struct Exit {
    int code;
    std::uint64_t at_ms;
  };
  std::vector<std::pair<std::string, json>> events;
  std::vector<Exit> exits;
  bool refuse_events = false;

 private:
  qg::Clock& clock_;
  std::mutex mutex_;
  std::condition_variable cv_;
};

constexpr std::uint64_t kStart = 5'000;

class QuitGuard : public ::testing::Test {
 protected:
  static void reset_state() {
    qg::QUITTING = false;
    qg::READY = false;
    qg::GENERATION = 0;
    qg::LAST_SIGN_OF_LIFE = 0;
  }
  void SetUp() override {
    reset_state();
    qg::set_clock(&clock);
    qg::set_thread_starter([this](std::function<void()> body) { watchdogs.push_back(std::move(body)); });
  }
  void TearDown() override {
    qg::set_clock(nullptr);
    qg::set_thread_starter({});
    runtime.shutdown();
  }

  // Sync commands answer before dispatch returns.
  json invoke(std::string_view name) {
    json answer = "<no answer>";
    pixmora::app::Invocation inv{std::string(name), json::object(), {}, [&](const pixmora::app::Outcome& o) {
                                   EXPECT_TRUE(o.is_ok()) << name << ": " << o.error();
                                   answer = o.is_ok() ? o.value() : json(o.error());
                                 }};
    EXPECT_TRUE(dispatcher.dispatch(app, std::move(inv))) << name;
    return answer;
  }

  void become_ready() { EXPECT_EQ(invoke("quit_guard_ready"), nullptr); }

  StepClock clock{kStart};
  QuitHost host{clock};
  pixmora::app::Runtime runtime{1};
  pixmora::app::App app{host, runtime};
  pixmora::app::Dispatcher dispatcher{pixmora::app::command_table()};
  std::vector<std::function<void()>> watchdogs;
};

TEST_F(QuitGuard, BeforeThePageIsReadyQuitEndsAtOnceWithoutAFlush) {
  qg::request_quit(app);
  ASSERT_EQ(host.exits.size(), 1u);
  EXPECT_EQ(host.exits[0].code, 0);
  EXPECT_TRUE(host.events.empty());
  EXPECT_TRUE(watchdogs.empty());
}

TEST_F(QuitGuard, WhenReadyAQuitAsksThePageToFlushAndWaits) {
  become_ready();
  qg::request_quit(app);
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0].first, "pixmora://flush-before-quit");
  EXPECT_TRUE(host.events[0].second.is_null());
  EXPECT_TRUE(host.exits.empty());
  EXPECT_EQ(watchdogs.size(), 1u);
  EXPECT_TRUE(qg::QUITTING);
}

TEST_F(QuitGuard, ASecondRequestWhileQuittingAddsNothing) {
  become_ready();
  qg::request_quit(app);
  auto generation = qg::GENERATION.load();
  qg::request_quit(app);
  qg::request_quit(app);
  EXPECT_EQ(host.events.size(), 1u);
  EXPECT_EQ(watchdogs.size(), 1u);
  EXPECT_EQ(qg::GENERATION.load(), generation);
  EXPECT_TRUE(host.exits.empty());
}

TEST_F(QuitGuard, AFlushRequestThatCannotBeSentEndsAtOnce) {
  become_ready();
  host.refuse_events = true;
  qg::request_quit(app);
  ASSERT_EQ(host.exits.size(), 1u);
  EXPECT_EQ(host.exits[0].code, 0);
  EXPECT_TRUE(watchdogs.empty());
}

TEST_F(QuitGuard, TheWatchdogEndsTheAppAtTheRightLimit) {
  struct Case {
    const char* what;
    std::uint64_t progress_every;  // 0: never
    std::uint64_t progress_until;  // quit-guard time after the request
    std::uint64_t ends_after;      // the limit that should end it
  };
  const std::vector<Case> cases = {
      {"silent page", 0, 0, 20'000},
      {"progress every 4 s, never done", 4'000, 1'000'000, 120'000},
      {"progress for 30 s, then silence", 4'000, 30'000, 28'000 + 20'000},
      {"progress every 19.9 s", 19'900, 1'000'000, 120'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset_state();
    watchdogs.clear();
    StepClock local(kStart);
    qg::set_clock(&local);
    QuitHost local_host(local);
    pixmora::app::App local_app(local_host, runtime);
    qg::READY = true;
    qg::request_quit(local_app);
    ASSERT_EQ(watchdogs.size(), 1u);
    if (c.progress_every)
      for (std::uint64_t t = c.progress_every; t <= c.progress_until; t += c.progress_every)
        local.at(kStart + t, [&] { invoke("quit_progress"); });
    watchdogs[0]();
    ASSERT_EQ(local_host.exits.size(), 1u);
    EXPECT_EQ(local_host.exits[0].code, 0);
    std::uint64_t after = local_host.exits[0].at_ms - kStart;
    EXPECT_GE(after, c.ends_after);
    EXPECT_LE(after, c.ends_after + 250);
  }
}

TEST_F(QuitGuard, CancelStopsTheWatchdogOfItsAttemptOnly) {
  become_ready();
  qg::request_quit(app);
  clock.at(kStart + 3'000, [&] { EXPECT_EQ(invoke("quit_cancel"), nullptr); });
  watchdogs[0]();  // returns at its next check
  EXPECT_TRUE(host.exits.empty());
  EXPECT_FALSE(qg::QUITTING);

  // A new attempt gets its own flush request and watchdog; a stale watchdog
  // of the old attempt, run now, must not end the new one.
  auto stale_generation = qg::GENERATION.load() - 1;
  qg::request_quit(app);
  EXPECT_EQ(host.events.size(), 2u);
  ASSERT_EQ(watchdogs.size(), 2u);
  qg::run_watchdog(app, clock, stale_generation, clock.now_ms());
  EXPECT_TRUE(host.exits.empty());
  watchdogs[1]();
  EXPECT_EQ(host.exits.size(), 1u);
}

TEST_F(QuitGuard, ProgressLeftFromACancelledAttemptDoesNotExtendTheNext) {
  become_ready();
  qg::request_quit(app);
  clock.at(kStart + 10'000, [&] { invoke("quit_progress"); });
  clock.at(kStart + 11'000, [&] { invoke("quit_cancel"); });
  watchdogs[0]();
  // 30 s later a new attempt with a silent page ends 20 s after its own request.
  clock.sleep_for(std::chrono::milliseconds(30'000));
  std::uint64_t request = clock.now_ms();
  qg::request_quit(app);
  watchdogs[1]();
  ASSERT_EQ(host.exits.size(), 1u);
  EXPECT_GE(host.exits[0].at_ms - request, 20'000u);
  EXPECT_LE(host.exits[0].at_ms - request, 20'250u);
}

TEST_F(QuitGuard, QuitReadyEndsWithStatusZeroInAnyState) {
  EXPECT_EQ(invoke("quit_ready"), nullptr);
  ASSERT_EQ(host.exits.size(), 1u);
  EXPECT_EQ(host.exits[0].code, 0);
}

TEST_F(QuitGuard, APageLoadInTheMainWindowClearsReady) {
  struct Case {
    const char* label;
    bool started;
    bool still_ready;
  };
  const std::vector<Case> cases = {
      {"main", true, false},
      {"main", false, true},
      {"other", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + (c.started ? " started" : " finished"));
    qg::READY = false;
    become_ready();
    pixmora::app::on_page_load(app, c.label, c.started);
    EXPECT_EQ(qg::READY.load(), c.still_ready);
  }

  // A reloaded page that never installs its handler: Quit does not wait for it.
  qg::QUITTING = false;
  pixmora::app::on_page_load(app, "main", true);
  host.events.clear();
  qg::request_quit(app);
  EXPECT_EQ(host.exits.size(), 1u);
  EXPECT_TRUE(host.events.empty());
}

// The real way the watchdog starts: a thread of the runtime, ended and joined
// when the run ends, so it never outlives the application it would end.
TEST_F(QuitGuard, TheWatchdogRunsOnARuntimeThreadThatTheEndOfTheRunJoins) {
  struct InstantClock : qg::Clock {
    std::atomic<std::uint64_t> now{kStart};
    std::uint64_t now_ms() override { return now.load(); }
    void sleep_for(std::chrono::milliseconds d) override { now += static_cast<std::uint64_t>(d.count()); }
  };
  InstantClock instant;
  QuitHost thread_host(instant);
  pixmora::app::Runtime thread_runtime(1);
  pixmora::app::App thread_app(thread_host, thread_runtime);
  qg::set_clock(&instant);
  qg::set_thread_starter({});
  qg::READY = true;
  qg::request_quit(thread_app);
  ASSERT_TRUE(thread_host.wait_for_exit());
  EXPECT_EQ(thread_host.exits[0].code, 0);
  EXPECT_GE(thread_host.exits[0].at_ms - kStart, 20'000u);
  EXPECT_TRUE(thread_runtime.shutdown(std::chrono::seconds(1)));
}

// The fault: the watchdog went on after the page answered and, 20 s later,
// ended an application that was already gone.
TEST_F(QuitGuard, QuitReadyStopsTheWatchdogOfTheAttempt) {
  become_ready();
  qg::request_quit(app);
  ASSERT_EQ(watchdogs.size(), 1u);
  clock.at(kStart + 2'000, [&] { invoke("quit_ready"); });
  watchdogs[0]();  // returns at its next check instead of ending the app again
  ASSERT_EQ(host.exits.size(), 1u);
  EXPECT_LE(host.exits[0].at_ms - kStart, 2'000u);
  // QUITTING stays: a close request in the last moments starts nothing new.
  qg::request_quit(app);
  EXPECT_EQ(watchdogs.size(), 1u);
}

TEST_F(QuitGuard, TheEndOfTheRunStopsAWaitingWatchdogAtOnce) {
  pixmora::app::Runtime thread_runtime(1);
  QuitHost thread_host(qg::steady_clock());
  pixmora::app::App thread_app(thread_host, thread_runtime);
  qg::set_clock(nullptr);
  qg::set_thread_starter({});
  qg::READY = true;
  qg::request_quit(thread_app);
  auto begun = std::chrono::steady_clock::now();
  EXPECT_TRUE(thread_runtime.shutdown(std::chrono::seconds(1)));
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(200));
  EXPECT_TRUE(thread_host.exits.empty());
}

}  // namespace

#include "quit_guard/quit_guard.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

namespace pixmora::quit_guard {

namespace {

class SteadyClock final : public Clock {
 public:
  std::uint64_t now_ms() override {
    static const auto start = std::chrono::steady_clock::now();
    auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }
  void sleep_for(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

std::mutex g_hooks_mutex;
Clock* g_clock = nullptr;
ThreadStarter g_starter;

Clock& clock() {
  std::lock_guard lock(g_hooks_mutex);
  return g_clock ? *g_clock : steady_clock();
}

void start_thread(app::App& app, std::function<void()> body) {
  ThreadStarter starter;
  {
    std::lock_guard lock(g_hooks_mutex);
    starter = g_starter;
  }
  if (starter) return starter(std::move(body));
  try {
    // The runtime owns the thread and joins it before the application goes.
    app.runtime().spawn_thread("pixmora-quit", std::move(body));
  } catch (const std::exception&) {
    std::fprintf(stderr, "failed to spawn thread\n");
    std::abort();
  }
}

std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

}  // namespace

Clock& steady_clock() {
  static SteadyClock c;
  return c;
}

void set_clock(Clock* c) {
  std::lock_guard lock(g_hooks_mutex);
  g_clock = c;
}

void set_thread_starter(ThreadStarter starter) {
  std::lock_guard lock(g_hooks_mutex);
  g_starter = std::move(starter);
}

void request_quit(app::App& app) {
  if (QUITTING.exchange(true)) return;  // one attempt at a time
  std::uint64_t generation = GENERATION.fetch_add(1) + 1;
  if (!READY.load()) return app.exit(0);  // nobody would answer the flush
  try {
    app.emit(kFlushEvent, nullptr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[quit] flush request not sent: %s\n", e.what());
    return app.exit(0);
  }
  Clock& c = clock();
  std::uint64_t request_ms = c.now_ms();
  // Progress left over from a cancelled attempt must not count for this one.
  LAST_SIGN_OF_LIFE.store(c.now_ms());
  start_thread(app, [&app, &c, generation, request_ms] { run_watchdog(app, c, generation, request_ms); });
}

void run_watchdog(app::App& app, Clock& c, std::uint64_t generation, std::uint64_t request_ms) {
  for (;;) {
    // On the real clock the watchdog sleeps on the runtime, which the end of the run wakes at once.
    if (&c == &steady_clock()) app.runtime().sleep_for(kCheckEvery);
    else c.sleep_for(kCheckEvery);
    if (!QUITTING.load() || GENERATION.load() != generation || app.runtime().stopping()) return;
    std::uint64_t now = c.now_ms();
    std::uint64_t last = LAST_SIGN_OF_LIFE.load();
    if (since(now, request_ms) >= kHardLimitMs || since(now, std::max(request_ms, last)) >= kSilenceLimitMs)
      return app.exit(0);
  }
}

void page_load_started() { READY.store(false); }

void cancel() {
  GENERATION.fetch_add(1);
  QUITTING.store(false);
}

app::Outcome cmd_quit_guard_ready(const app::Call&) {
  READY.store(true);
  return app::Outcome::ok();
}

app::Outcome cmd_quit_progress(const app::Call&) {
  LAST_SIGN_OF_LIFE.store(clock().now_ms());
  return app::Outcome::ok();
}

app::Outcome cmd_quit_ready(const app::Call& call) {
  // The page has answered: its watchdog has nothing left to guard. QUITTING
  // stays set, so a close request in the last moments starts no new attempt.
  GENERATION.fetch_add(1);
  call.app().exit(0);
  return app::Outcome::ok();
}

}  // namespace pixmora::quit_guard

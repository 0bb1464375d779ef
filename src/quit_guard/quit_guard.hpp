#pragma once
// The native half of quitting: a close or Quit asks the page to flush, and a
// watchdog ends the application when the page says it is done, stops
// answering, or takes too long.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "app/app.hpp"
#include "app/dispatcher.hpp"

namespace pixmora::quit_guard {

inline constexpr std::string_view kFlushEvent = "pixmora://flush-before-quit";
inline constexpr std::chrono::milliseconds kCheckEvery{250};
inline constexpr std::uint64_t kHardLimitMs = 120'000;
inline constexpr std::uint64_t kSilenceLimitMs = 20'000;

// Shared with the watchdog threads; nothing else is shared, so no lock.
inline std::atomic<std::uint64_t> GENERATION{0};       // latest attempt; a watchdog serves one
inline std::atomic<bool> QUITTING{false};              // a guarded quit is under way
inline std::atomic<bool> READY{false};                 // the page's flush handler is installed
inline std::atomic<std::uint64_t> LAST_SIGN_OF_LIFE{0};  // quit-guard time of the last progress

// Quit-guard time: whole milliseconds on a monotonic clock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t now_ms() = 0;
  virtual void sleep_for(std::chrono::milliseconds d) = 0;
};

// Milliseconds since the first reading of the steady clock.
Clock& steady_clock();

// Starts a watchdog body on a thread of its own. The real one is a thread of
// the application's runtime, joined at the end of the run.
using ThreadStarter = std::function<void(std::function<void()>)>;

// Tests run the guard on their own clock and start the watchdog themselves;
// nullptr and an empty starter restore the real ones.
void set_clock(Clock* clock);
void set_thread_starter(ThreadStarter starter);

// A close request or Quit, on the main thread; returns at once.
void request_quit(app::App& app);

// The loop of one watchdog: every 250 ms, stop when its attempt was called
// off, superseded or answered, or the run is ending; else end the application
// past either time limit.
void run_watchdog(app::App& app, Clock& clock, std::uint64_t generation, std::uint64_t request_ms);

// The main window began loading a page: the new page has no flush handler
// until it says so again.
void page_load_started();

// Calls a quit off; a watchdog of the old attempt stops at its next check.
void cancel();

app::Outcome cmd_quit_guard_ready(const app::Call& call);
app::Outcome cmd_quit_progress(const app::Call& call);
app::Outcome cmd_quit_ready(const app::Call& call);

}  // namespace pixmora::quit_guard

// The local AI engines against a compiled fake engine (bench/ai_fake_engine):
//  - the status of both engines, beside its four probes run back to back;
//  - a run printing 20,000 text lines: every event emitted, the delay from a
//    line being written to its event, and the start of a run to "started";
//  - a cancel to "cancelled".
//   build/pixmora_bench --benchmark_filter=AiEngine --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ai_engines/discovery.hpp"
#include "ai_engines/runs.hpp"
#include "app/app.hpp"
#include "mcp_host/mcp_host.hpp"
#include "platform/memory_keyring.hpp"

#ifndef AI_FAKE_ENGINE
#error "AI_FAKE_ENGINE names the fake engine program"
#endif

namespace {

namespace fs = std::filesystem;
using namespace pixmora;
using namespace std::chrono;
using ai_engines::Engine;

// Times the engine probes, runs and cancels end to end, with the fake engine as the child process.
// Each benchmark first sets the environment variables the fake reads, then builds a BenchApp,
// which prepares the sandbox and the MCP host, and then calls the ai_engines functions. Run events
// come back through RecordingHost, which stores their times under its mutex and wakes the waiting
// benchmark thread. The run benchmarks reset that host before each start, so one run's times don't
// count for the next. The variables are unset at the end, because later benchmarks share this
// process.
long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

// Sorts its own copy and takes the nearest rank: with 20 samples, q 0.5 gives 0.5 * 19 + 0.5 = 10,
// the 11th smallest, and q 1.0 gives 19.5, cut to 19, the largest.
double percentile(std::vector<double> v, double q) {
  // With no samples, size() - 1 would wrap round to a huge unsigned index.
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// A private home, cache and PATH holding "claude" and "codex" as links to the fake.
const fs::path& sandbox() {
  static const fs::path root = [] {
    std::string tmpl = (fs::temp_directory_path() / "pixmora-ai-bench-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer.
    if (!mkdtemp(tmpl.data())) std::abort();
    fs::path r = tmpl;
    for (const char* sub : {"home", "cache", "data", "config", "runtime", "bin", "app"}) fs::create_directories(r / sub);
    fs::permissions(r / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_symlink(AI_FAKE_ENGINE, r / "bin" / "claude");
    fs::create_symlink(AI_FAKE_ENGINE, r / "bin" / "codex");
    std::ofstream(r / "app" / "pixmora-helper") << "";
    setenv("HOME", (r / "home").c_str(), 1);
    setenv("XDG_CACHE_HOME", (r / "cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (r / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (r / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (r / "runtime").c_str(), 1);
    // PATH is replaced, not extended, so a lookup through it finds the two links and no engine
    // installed on the machine.
    setenv("PATH", (r / "bin").c_str(), 1);
    mcp_host::override_executable_path(r / "app" / "pixmora");
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(root, ec);
    });
    return r;
  }();
  return root;
}

// The window's side: timestamps every run event as it arrives.
class RecordingHost final : public app::Host {
 public:
  void emit(std::string_view, const app::json&) override {}
  void emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) override {
    // Taken before the kind is read and the lock is awaited, so neither adds to the measured
    // delay.
    long long at = now_ns();
    if (event != ai_engines::kEventName) return;
    const std::string& kind = payload.at("kind").get_ref<const std::string&>();
    std::lock_guard lock(mutex_);
    if (kind == "text") {
      // The text is the fake's CLOCK_MONOTONIC time in nanoseconds, comparable with now_ns()
      // across processes: written at 5,000,000,000 and received at 5,002,500,000 gives 2.5 ms.
      latencies_ms.push_back(static_cast<double>(at - std::stoll(payload.at("text").get<std::string>())) / 1e6);
    } else if (kind == "started") {
      started_at = at;
    } else if (kind != "toolStarted" && kind != "toolFinished") {
      // Whatever kind is not named above counts as the end of the run, so a new kind that can
      // arrive midway must be added to the condition. Text events wake nobody, which spares the
      // waiter 20,000 wake-ups.
      final_kind = kind;
      final_at = at;
      cv_.notify_all();
    }
    if (kind == "started") cv_.notify_all();
  }
  void run_on_main(std::function<void()> task) override { task(); }
  void exit(int) override {}

  // Must come before start_run: a final_kind left from the previous run would make wait_final
  // return at once.
  void reset() {
    std::lock_guard lock(mutex_);
    latencies_ms.clear();
    started_at = final_at = 0;
    final_kind.clear();
  }
  bool wait_started() {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so an event that came before this call is not
    // missed; false means ten seconds passed without one.
    return cv_.wait_for(lock, 10s, [&] { return started_at != 0; });
  }
  bool wait_final() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 60s, [&] { return !final_kind.empty(); });
  }

  // Guards the fields below; the benchmarks take it themselves when they read them directly.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<double> latencies_ms;
  long long started_at = 0, final_at = 0;
  std::string final_kind;
};

struct BenchApp {
  BenchApp() : runtime(2), app(host, runtime) {
    sandbox();
    mcp_host::McpHost::Options options;
    options.port = 0;
    mcp = &app.manage<mcp_host::McpHost>(app, keyring, options);
    // A result that converts to true means failure here.
    if (mcp->commit_settings(true)) std::abort();
  }
  // Runs before any member is destroyed, so the runtime stops while the host and the app still
  // exist.
  ~BenchApp() { runtime.shutdown(); }
  RecordingHost host;
  app::Runtime runtime;
  app::App app;
  platform::MemoryKeyring keyring;
  mcp_host::McpHost* mcp = nullptr;
};

ai_engines::ProcessSpec probe(Engine engine, std::vector<std::string> args) {
  auto spec = ai_engines::engine_command(sandbox() / "bin" / std::string(ai_engines::engine_name(engine)));
  spec.args = std::move(args);
  return spec;
}

// Argument: how long each probe of the fake takes, in milliseconds.
void AiEngines_StatusBesideFourProbes(benchmark::State& state) {
  // The fake sleeps this long in each probe, so at 50 the four probes in sequence take at least
  // 200 ms; a ratio well below 1 means the status overlaps its probes.
  setenv("FAKE_ENGINE_DELAY_MS", std::to_string(state.range(0)).c_str(), 1);
  BenchApp b;
  std::vector<double> status_ms, probes_ms;
  for (auto _ : state) {
    auto t0 = steady_clock::now();
    auto status = ai_engines::engines_status(b.app);
    auto t1 = steady_clock::now();
    for (Engine e : {Engine::Claude, Engine::Codex}) {
      ai_engines::run_short(probe(e, {"--version"}), 3s);
      ai_engines::run_short(probe(e, e == Engine::Claude ? std::vector<std::string>{"auth", "status", "--json"}
                                                        : std::vector<std::string>{"login", "status"}),
                            6s);
    }
    auto t2 = steady_clock::now();
    if (status.engines.size() != 2 || !status.engines[0].installed || !status.engines[1].installed)
      state.SkipWithError("the fakes were not found");
    status_ms.push_back(duration<double, std::milli>(t1 - t0).count());
    probes_ms.push_back(duration<double, std::milli>(t2 - t1).count());
  }
  double s = percentile(status_ms, 0.5), p = percentile(probes_ms, 0.5);
  state.counters["status_ms"] = s;
  state.counters["four_probes_ms"] = p;
  state.counters["ratio"] = p > 0 ? s / p : 0;
  unsetenv("FAKE_ENGINE_DELAY_MS");
}
// Real time is used because the work happens in child processes, which this thread's CPU time
// would leave out.
BENCHMARK(AiEngines_StatusBesideFourProbes)->Arg(0)->Arg(50)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: lines per second the fake writes (0: as fast as it can).
void AiEngines_RunOf20000Lines(benchmark::State& state) {
  constexpr int kLines = 20000;
  setenv("FAKE_ENGINE_LINES", std::to_string(kLines).c_str(), 1);
  // At 10,000 a line is due every 100 µs and the run lasts about 2 s. At 0 the lines are unpaced,
  // and a delay includes the time a line waits in a full pipe.
  setenv("FAKE_ENGINE_RATE", std::to_string(state.range(0)).c_str(), 1);
  BenchApp b;
  std::vector<double> latencies, to_started;
  std::size_t events = 0, runs = 0;
  for (auto _ : state) {
    b.host.reset();
    long long t0 = now_ns();
    auto id = ai_engines::start_run(b.app, {Engine::Claude, "Owls", "Be brief", false});
    if (!id) {
      state.SkipWithError(id.error().c_str());
      break;
    }
    if (!b.host.wait_started() || !b.host.wait_final()) {
      state.SkipWithError("the run did not end");
      break;
    }
    // Released at the end of the iteration, before reset() locks the same non-recursive mutex.
    std::lock_guard lock(b.host.mutex_);
    if (b.host.final_kind != "done") state.SkipWithError(("ended " + b.host.final_kind).c_str());
    to_started.push_back(static_cast<double>(b.host.started_at - t0) / 1e6);
    latencies.insert(latencies.end(), b.host.latencies_ms.begin(), b.host.latencies_ms.end());
    // Counts text events only: 20,000 per run when each line gets its own event.
    events += b.host.latencies_ms.size();
    ++runs;
  }
  state.counters["events_per_run"] = runs ? static_cast<double>(events) / static_cast<double>(runs) : 0;
  state.counters["line_to_event_p50_ms"] = percentile(latencies, 0.5);
  state.counters["line_to_event_p95_ms"] = percentile(latencies, 0.95);
  state.counters["line_to_event_max_ms"] = percentile(latencies, 1.0);
  state.counters["start_to_started_ms"] = percentile(to_started, 0.5);
  state.counters["start_to_started_max_ms"] = percentile(to_started, 1.0);
  unsetenv("FAKE_ENGINE_LINES");
  unsetenv("FAKE_ENGINE_RATE");
}
BENCHMARK(AiEngines_RunOf20000Lines)->Arg(10000)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void AiEngines_CancelToCancelled(benchmark::State& state) {
  // The fake then prints nothing and never exits, so "started" cannot depend on its output and the
  // run needs the cancel to end.
  setenv("FAKE_ENGINE_HANG", "1", 1);
  BenchApp b;
  std::vector<double> cancel_ms;
  for (auto _ : state) {
    b.host.reset();
    auto id = ai_engines::start_run(b.app, {Engine::Codex, "Owls", "Be brief", false});
    if (!id || !b.host.wait_started()) {
      state.SkipWithError("the run did not start");
      break;
    }
    long long t0 = now_ns();
    ai_engines::cancel_run(*id);
    if (!b.host.wait_final()) {
      state.SkipWithError("the run did not end");
      break;
    }
    std::lock_guard lock(b.host.mutex_);
    if (b.host.final_kind != "cancelled") state.SkipWithError(("ended " + b.host.final_kind).c_str());
    // final_at was recorded as the event arrived, so the time this thread takes to wake is not
    // counted.
    cancel_ms.push_back(static_cast<double>(b.host.final_at - t0) / 1e6);
    // The next run may start once the slot is free.
    while (ai_engines::active_run_id()) std::this_thread::sleep_for(1ms);
  }
  state.counters["cancel_p50_ms"] = percentile(cancel_ms, 0.5);
  state.counters["cancel_max_ms"] = percentile(cancel_ms, 1.0);
  unsetenv("FAKE_ENGINE_HANG");
}
BENCHMARK(AiEngines_CancelToCancelled)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

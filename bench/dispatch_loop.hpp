#pragma once
// The dispatcher driven as the shell drives it, for benchmarks: commands are
// dispatched from the calling thread, whose 1 ms loop runs what is posted to
// the "main thread" and records its longest gap while a command runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/runtime.hpp"

namespace pixmora::bench {

using json = nlohmann::json;

// A host whose "main thread" is the caller of pump(): tasks posted to it run there.
class LoopHost : public app::Host {
 public:
  void emit(std::string_view, const json&) override {}
  void run_on_main(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  void exit(int) override {}
  void pump() {
    std::deque<std::function<void()>> now;
    {
      std::lock_guard lock(mutex_);
      now.swap(tasks_);
    }
    for (auto& t : now) t();
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

struct Bench {
  LoopHost host;
  app::Runtime runtime{4};
  app::App app{host, runtime};
  app::Dispatcher dispatcher{app::command_table()};
  ~Bench() { runtime.shutdown(); }

  struct Timing {
    double answer_ms = 0;   // from the dispatch until the command answered (on its worker)
    double handoff_ms = 0;  // the answer serialised (on the main thread or the worker, by `where`)
    double stall_ms = 0;    // the main loop's longest gap beyond its 1 ms tick
  };

  // Where the answer becomes text: on the main thread, or on the worker that
  // answered, as the GTK shell's responder does, leaving the main thread only the hand-over.
  enum class Serialise { OnMain, OnWorker };

  // Dispatches from this thread, as the shell does, and ticks a 1 ms main
  // loop until the answer has been handed over there.
  Timing run(const std::string& name, json args, app::Outcome* out = nullptr, Serialise where = Serialise::OnMain) {
    using clock = std::chrono::steady_clock;
    auto ms = [](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::atomic<bool> done = false;
    Timing timing;
    auto start = clock::now();
    auto last = start;
    app::Invocation inv{name, std::move(args), {}, [&](app::Outcome o) {
                          timing.answer_ms = ms(clock::now() - start);
                          if (where == Serialise::OnWorker) {
                            auto begin = clock::now();
                            auto text = std::make_shared<std::string>(o.is_ok() ? o.value().dump() : o.error());
                            timing.handoff_ms = ms(clock::now() - begin);
                            auto held = std::make_shared<app::Outcome>(std::move(o));
                            host.run_on_main([&, text, held] {
                              benchmark::DoNotOptimize(text->size());
                              if (out) *out = std::move(*held);
                              done = true;
                            });
                            return;
                          }
                          host.run_on_main([&, o = std::move(o)] {
                            auto begin = clock::now();
                            std::string text = o.is_ok() ? o.value().dump() : o.error();
                            benchmark::DoNotOptimize(text);
                            timing.handoff_ms = ms(clock::now() - begin);
                            if (out) *out = o;
                            done = true;
                          });
                        }};
    dispatcher.dispatch(app, std::move(inv));
    while (!done) {
      host.pump();
      auto now = clock::now();
      timing.stall_ms = std::max(timing.stall_ms, ms(now - last) - 1.0);
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return timing;
  }

  // The longest gap of the same loop with nothing to do: what the machine itself adds.
  double idle_stall(std::chrono::milliseconds length) {
    using clock = std::chrono::steady_clock;
    auto end = clock::now() + length;
    auto last = clock::now();
    double worst = 0;
    while (clock::now() < end) {
      auto now = clock::now();
      worst = std::max(worst, std::chrono::duration<double, std::milli>(now - last).count() - 1.0);
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return worst;
  }
};

}  // namespace pixmora::bench

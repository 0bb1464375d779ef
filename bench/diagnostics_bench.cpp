// Building a report: one pass of each redaction rule over a realistic stack,
// and over the largest raw text the scrubber reads (64 KiB), including a text
// made to make a backtracking engine work hard.
//   ninja -C build pixmora_bench && ./build/pixmora_bench --benchmark_filter=Diagnostics
#include <benchmark/benchmark.h>

#include <string>

#include "diagnostics/report.hpp"

namespace {

using namespace pixmora::diagnostics;

std::string web_stack() {
  std::string s = "TypeError: undefined is not an object (evaluating 'page.objects')\n";
  for (int i = 0; i < 40; ++i)
    s += "render@app://localhost/assets/index-3fa2b1c9.js?v=" + std::to_string(i) + ":1:" + std::to_string(1000 + i) +
         "\n";
  s += "at ~/Documents/Kund/plan.pdf token=abc123 anna@example.se 123e4567-e89b-12d3-a456-426614174000\n";
  return s;
}

void DiagnosticsBuildWebReport(benchmark::State& state) {
  const Environment env{"1.1.0", "dmg", "linux", "12", "x86_64", std::string("/home/anna")};
  const std::string stack = web_stack();
  for (auto _ : state)
    benchmark::DoNotOptimize(build_report(env, "error", "webview", std::nullopt, "TypeError: x is undefined", stack, 0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stack.size()));
}
BENCHMARK(DiagnosticsBuildWebReport);

void DiagnosticsScrubLargestInput(benchmark::State& state) {
  std::string text;
  switch (state.range(0)) {
    case 0:  // prose with paths and numbers
      while (text.size() < 64 * 1024) text += "failed to open /home/anna/Bilder/IMG_0001.jpg after 3 tries; ";
      break;
    case 1:  // one long run with no "@": e-mail rule starts everywhere
      text.assign(64 * 1024, 'a');
      text.back() = '@';
      break;
    case 2:  // URLs without a query, back to back
      while (text.size() < 64 * 1024) text += "http://";
      break;
    case 3:  // a long local part before a domain without a top-level name
      text.assign(32 * 1024, 'a');
      text += "@";
      while (text.size() < 64 * 1024) text += "a.";
      text += "1";
      break;
    case 4:  // key words without values
      while (text.size() < 64 * 1024) text += "token ";
      break;
    case 5:
      while (text.size() < 64 * 1024) text += "~/a";
      break;
    case 6:
      while (text.size() < 64 * 1024) text += "a-";
      break;
    case 7:
      while (text.size() < 64 * 1024) text += "bearer ";
      break;
    case 8:
      while (text.size() < 64 * 1024) text += "eyJaaaaa.";
      break;
  }
  for (auto _ : state) benchmark::DoNotOptimize(scrub(text, std::string("/home/anna")));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(DiagnosticsScrubLargestInput)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

}  // namespace

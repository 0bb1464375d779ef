// Workspace fonts: `workspace_fonts` over 40 stored fonts of 2 MiB (80 MiB)
// through the dispatcher while a 1 ms main loop ticks, next to reading and
// Base64-encoding the same files in a plain loop.
//   ./build/pixmora_bench --benchmark_filter=WorkspaceFonts
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dispatch_loop.hpp"
#include "project/codec.hpp"
#include "workspace_sync/fonts.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora;
using json = nlohmann::json;
using bench::Bench;

// Times the workspace_fonts command against a plain loop that reads and encodes the same font
// files. Both benchmarks call prepare() first, which points XDG_DATA_HOME at the bench folder and
// fills in missing fonts and the index; the files stay for later runs. The command benchmark
// creates its Bench after that, keeps it for all iterations, and reports the answer time with the
// loop's stalls as counters.
constexpr int kFonts = 40;
constexpr std::size_t kFontBytes = 2u << 20;

// "data" is added to the override and the default alike. When the template benchmarks use the same
// override, the fonts sit in their own folder beside the templates.
fs::path data_dir() {
  const char* d = std::getenv("PIXMORA_BENCH_DIR");
  return (d && *d ? fs::path(d) : fs::path("/var/tmp/pixmora-workspace-fonts-bench")) / "data";
}

fs::path fonts_dir() { return data_dir() / "se.quarn.pixmora" / "workspace-fonts"; }

// 40 TrueType-headed files and their index, made once.
std::vector<fs::path> prepare() {
  ::setenv("XDG_DATA_HOME", data_dir().c_str(), 1);
  fs::create_directories(fonts_dir());
  std::vector<workspace_sync::FontIndexEntry> entries;
  std::vector<fs::path> files;
  std::mt19937_64 rng(7);
  for (int i = 0; i < kFonts; ++i) {
    std::string id = "font-" + std::to_string(i);
    fs::path file = fonts_dir() / (id + ".ttf");
    // The size is checked too, so a file cut short by an interrupted run is written again.
    if (!fs::exists(file) || fs::file_size(file) != kFontBytes) {
      std::string bytes(kFontBytes, '\0');
      for (std::size_t k = 0; k + 8 <= bytes.size(); k += 8) {
        auto v = rng();
        std::memcpy(bytes.data() + k, &v, 8);
      }
      // Overwrites the first four noise bytes with the TrueType version tag, leaving the size
      // unchanged.
      std::memcpy(bytes.data(), "\x00\x01\x00\x00", 4);
      std::ofstream(file, std::ios::binary) << bytes;
    }
    entries.push_back({id, "Bench Sans " + std::to_string(i), "400", "normal", id + ".ttf"});
    files.push_back(file);
  }
  // Only the number of entries is compared, so an edit to the names or weights above does not
  // reach an existing index of 40.
  if (workspace_sync::read_index(fonts_dir()).size() != kFonts) (void)workspace_sync::write_index(fonts_dir(), entries);
  return files;
}

void WorkspaceFontsFloor_ReadAndEncode(benchmark::State& state) {
  auto files = prepare();
  std::size_t chars = 0;
  for (auto _ : state) {
    std::vector<std::string> out;
    std::string bytes;
    for (const auto& f : files) {
      int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      ::fstat(fd, &st);
      bytes.resize(static_cast<std::size_t>(st.st_size));
      std::size_t have = 0;
      // read may return less than asked for, so it continues from where it stopped; end of file or
      // an error ends the loop.
      while (have < bytes.size()) {
        auto n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
      }
      ::close(fd);
      // 2,097,152 bytes become 2,796,204 Base64 characters, and 2,796,225 with this prefix; forty
      // fonts give 111,849,000 in the chars counter.
      std::string src = "data:font/ttf;base64,";
      project::base64_append(src, bytes);
      out.push_back(std::move(src));
    }
    chars = 0;
    for (const auto& s : out) chars += s.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["MB"] = static_cast<double>(kFonts * kFontBytes) / 1e6;
  state.counters["chars"] = static_cast<double>(chars);
}

// Timed from the dispatch until the command answered; the answer becomes text
// on the worker, as the shell's responder does (handoff_ms). The main loop's
// longest gap while the command ran is stall_ms, the idle loop's idle_stall_ms.
void WorkspaceFonts_Command(benchmark::State& state) {
  prepare();
  Bench b;
  double stall = 0, handoff = 0;
  std::size_t listed = 0;
  // Measured on the same Bench before any command runs, so stall_ms can be read against the loop's
  // own jitter.
  double idle = b.idle_stall(std::chrono::milliseconds(1000));
  for (auto _ : state) {
    app::Outcome out = app::Outcome::err("");
    auto timing = b.run("workspace_fonts", json::object(), &out, Bench::Serialise::OnWorker);
    state.SetIterationTime(timing.answer_ms / 1000);
    // The worst value over the iterations is kept, as an average would hide a single long stall.
    stall = std::max(stall, timing.stall_ms);
    handoff = std::max(handoff, timing.handoff_ms);
    listed = out.is_ok() ? out.value().size() : 0;
  }
  if (listed != kFonts) state.SkipWithError("listing incomplete");
  state.counters["stall_ms"] = stall;
  state.counters["idle_stall_ms"] = idle;
  state.counters["handoff_ms"] = handoff;
}

BENCHMARK(WorkspaceFontsFloor_ReadAndEncode)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(WorkspaceFonts_Command)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

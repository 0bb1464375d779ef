// Staging a 1 GiB film for delivery (hash and copy in one pass, synced) beside
// the floor of the same bytes copied with cp and synced, in one run.
//   ninja -C build pixmora_bench && ./build/pixmora_bench --benchmark_filter=Stage
// The scratch folder is made under $TMPDIR (use a real disk, not tmpfs).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "delivery_files/delivery_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora;

constexpr std::size_t kFilmBytes = 1073741824;

const fs::path& film() {
  static const fs::path* path = [] {
    std::string tmpl = (fs::temp_directory_path() / "pixmora-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    static const fs::path dir = tmpl;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(dir, ec);
    });
    auto* p = new fs::path(dir / "film.mp4");
    int fd = ::open(p->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::mt19937_64 rng(29);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB of noise, like encoded video
    for (std::size_t written = 0; written < kFilmBytes; written += block.size() * 8) {
      for (auto& v : block) v = rng();
      if (::write(fd, block.data(), block.size() * 8) != static_cast<ssize_t>(block.size() * 8)) std::abort();
    }
    ::fsync(fd);
    ::close(fd);
    return p;
  }();
  return *path;
}

void StageVideo(benchmark::State& state) {
  fs::path folder = film().parent_path() / "deliveries";
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(folder, ec);
    state.ResumeTiming();
    auto staged = delivery_files::stage_video(folder, film());
    if (!staged.ok()) state.SkipWithError(staged.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFilmBytes));
}

void StageFloorCpSync(benchmark::State& state) {
  fs::path copy = film().parent_path() / "copy.mp4";
  std::string command = "cp --reflink=never '" + film().string() + "' '" + copy.string() + "' && sync '" + copy.string() + "'";
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove(copy, ec);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFilmBytes));
}

BENCHMARK(StageFloorCpSync)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(StageVideo)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

// Copying a 1 GiB clip into a hand-off package (one checked descriptor, a
// synced temporary, the rename) beside the floor of the same bytes copied
// with cp and synced, in one run.
//   ninja -C build pixmora_bench && ./build/pixmora_bench --benchmark_filter=Clipvane
// The scratch folder is made under $TMPDIR (use a real disk, not tmpfs).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "clipvane/clipvane.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora;

constexpr std::size_t kClipBytes = 1073741824;

// <scratch>/media/clip.mp4, 1 GiB of noise like encoded video.
const fs::path& clip() {
  static const fs::path* path = [] {
    std::string tmpl = (fs::temp_directory_path() / "pixmora-clipvane-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    static const fs::path dir = tmpl;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(dir, ec);
    });
    fs::create_directories(dir / "media");
    fs::create_directories(dir / "package");
    auto* p = new fs::path(dir / "media" / "clip.mp4");
    int fd = ::open(p->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::mt19937_64 rng(31);
    std::vector<std::uint64_t> block(1 << 17);
    for (std::size_t written = 0; written < kClipBytes; written += block.size() * 8) {
      for (auto& v : block) v = rng();
      if (::write(fd, block.data(), block.size() * 8) != static_cast<ssize_t>(block.size() * 8)) std::abort();
    }
    ::fsync(fd);
    ::close(fd);
    return p;
  }();
  return *path;
}

void ClipvaneCopyMedia(benchmark::State& state) {
  const fs::path root = clip().parent_path();
  const fs::path target = root.parent_path() / "package" / "clip.mp4";
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove(target, ec);
    state.ResumeTiming();
    auto canonical = clipvane::media_bank_clip(root, clip());
    if (!canonical.ok()) {
      state.SkipWithError(canonical.error().c_str());
      break;
    }
    auto copied = clipvane::copy_clip(root, *canonical, target);
    if (!copied.ok()) state.SkipWithError(copied.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kClipBytes));
}

void ClipvaneCopyFloorCpSync(benchmark::State& state) {
  const fs::path copy = clip().parent_path().parent_path() / "package" / "cp.mp4";
  std::string command = "cp --reflink=never '" + clip().string() + "' '" + copy.string() + "' && sync '" + copy.string() + "'";
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove(copy, ec);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kClipBytes));
}

BENCHMARK(ClipvaneCopyFloorCpSync)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ClipvaneCopyMedia)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

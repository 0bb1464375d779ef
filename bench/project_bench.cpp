// Durable save and open of a large design against the disk's own floor, and
// the project list over a full store.
//   ninja -C build pixmora_bench && ./build/pixmora_bench --benchmark_filter=Project
// The scratch folder is made under $TMPDIR (use a real disk, not tmpfs).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "project/archive.hpp"
#include "project/codec.hpp"
#include "project/store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora;

// Compares a durable archive save with a bare write, fsync and rename of the same number of bytes,
// and times opening a large archive and listing a folder of small ones. Generated design text with
// random pictures goes through write_archive into one scratch folder that the benchmarks share for
// the life of the process. The slow inputs are made once, kept by a function static or found again
// by an existence check. Each benchmark prepares what it needs before its timed loop, so any of
// them can run alone.
constexpr int kPages = 30;
// 30 × 8.85 MB of pictures: 355 MB of design text, about the most the page's
// road carries (project::kMaxDesignText), in a 266 MB file.
constexpr std::size_t kImageBytes = 8'850'000;
constexpr int kStoredDesigns = 500;

// The first call makes the folder and registers its removal. The handler calls scratch() again at
// exit, so the path has to be still alive then. Removal takes an error_code because nothing could
// catch an exception there.
fs::path scratch() {
  static const fs::path& dir = *[] {
    std::string tmpl = (fs::temp_directory_path() / "pixmora-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(scratch(), ec);
    });
    return new fs::path(tmpl);  // outlives the exit handler
  }();
  return dir;
}

// Fills whole 8-byte words, so a length that is not a multiple of 8 ends in up to 7 zero bytes. A
// fixed seed repeats the same bytes in each run.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::string s(n, '\0');
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    auto v = rng();
    std::memcpy(s.data() + i, &v, 8);
  }
  return s;
}

// The canvas is JSON stored as a string inside the design's JSON, hence the escaped quotes. src
// goes in as it is, so it must hold no quote or backslash; a Base64 data URL has neither.
std::string canvas_with_image(const std::string& src, int texts) {
  std::string objects = "{\\\"type\\\":\\\"image\\\",\\\"left\\\":0,\\\"top\\\":0,\\\"src\\\":\\\"" + src + "\\\"}";
  for (int i = 0; i < texts; ++i)
    objects += ",{\\\"type\\\":\\\"textbox\\\",\\\"left\\\":96,\\\"top\\\":" + std::to_string(200 + i * 120) +
               ",\\\"width\\\":888,\\\"text\\\":\\\"A heading that says something about the page " + std::to_string(i) +
               "\\\",\\\"fontFamily\\\":\\\"Fraunces Soft\\\",\\\"fontSize\\\":64,\\\"pxmRole\\\":\\\"heading\\\"}";
  return "{\\\"version\\\":\\\"7.4.0\\\",\\\"objects\\\":[" + objects + "],\\\"background\\\":\\\"#ffffff\\\"}";
}

// Page p draws from seed * 1000 + p, so pictures differ between pages and designs while a design
// has fewer than 1000 pages. A picture of 8,850,000 bytes becomes 11,800,000 Base64 characters,
// and thirty of them 354 MB.
std::string design(const std::string& id, int pages, std::size_t image_bytes, unsigned seed) {
  std::string out = "{\"v\":2,\"id\":\"" + id + "\",\"title\":\"Design " + id + "\",\"kind\":\"social\",\"pages\":[";
  for (int p = 0; p < pages; ++p) {
    std::string url = "data:image/jpeg;base64,";
    project::base64_append(url, random_bytes(image_bytes, seed * 1000 + p));
    if (p) out += ",";
    out += "{\"id\":\"p" + std::to_string(p) + "\",\"name\":\"Sida\",\"doc\":{\"w\":1080,\"h\":1350},\"adjust\":{},"
           "\"canvas\":\"" + canvas_with_image(url, 4) + "\"}";
  }
  return out + "],\"activePageId\":\"p0\"}";
}

const std::string& large_design() {
  static const std::string doc = design("large", kPages, kImageBytes, 1);
  return doc;
}

// Nearest rank without interpolation. For nine samples and q = 0.95 the index is 0.95 * 8 + 0.5 =
// 8.1, cut to 8, so p95 is the slowest sample. v must not be empty.
double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * (v.size() - 1) + 0.5)];
}

// One iteration per repetition makes each sample a single operation instead of an average. Real
// time is used because waiting for the disk costs no CPU time.
void with_stats(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true);
  b->ComputeStatistics("p95", [](const std::vector<double>& v) { return percentile(v, 0.95); });
}

// The floor: the finished archive's bytes written to a new file, synced, renamed, folder synced.
void ProjectFloor_WriteFsyncRename(benchmark::State& state) {
  fs::path reference = scratch() / "reference.pixmora";
  if (!fs::exists(reference) && !project::write_archive(large_design(), reference)) std::abort();
  std::string bytes(fs::file_size(reference), '\0');
  int in = ::open(reference.c_str(), O_RDONLY);
  if (in < 0 || ::read(in, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  ::close(in);
  fs::path target = scratch() / "floor.pixmora", temp = scratch() / ".floor.tmp";
  for (auto _ : state) {
    // O_EXCL needs the name to be free, which the rename at the end of each pass ensures.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    std::size_t done = 0;
    while (done < bytes.size()) done += static_cast<std::size_t>(::write(fd, bytes.data() + done, bytes.size() - done));
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), target.c_str());
    // The file's own fsync does not cover its directory entry; syncing the folder makes the rename
    // durable too.
    int dir = ::open(scratch().c_str(), O_RDONLY | O_DIRECTORY);
    ::fsync(dir);
    ::close(dir);
  }
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}

void ProjectSave_30Pages355MB(benchmark::State& state) {
  const std::string& doc = large_design();
  fs::path target = scratch() / "save.pixmora";
  for (auto _ : state)
    if (!project::write_archive(doc, target)) state.SkipWithError("save failed");
  state.counters["MB"] = static_cast<double>(fs::file_size(target)) / 1e6;
  state.counters["text_MB"] = static_cast<double>(doc.size()) / 1e6;
}

void ProjectOpen_30Pages355MB(benchmark::State& state) {
  fs::path target = scratch() / "open.pixmora";
  if (!fs::exists(target) && !project::write_archive(large_design(), target)) std::abort();
  for (auto _ : state) {
    auto text = project::read_project(target, true);
    // Comparing lengths catches a truncated text without adding a pass over 355 MB to the timing.
    if (!text || text->size() != large_design().size()) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(text);
  }
}

void ProjectList_500Designs(benchmark::State& state) {
  fs::path folder = scratch() / "projects";
  if (!fs::exists(folder)) {
    // Typical stored designs: five pages of text over a 150 kB picture each.
    for (int i = 0; i < kStoredDesigns; ++i) {
      // Seeds from 100 up keep these pictures apart from those of the large design, which uses
      // seed 1.
      std::string id = "design-" + std::to_string(i);
      if (!project::write_archive(design(id, 5, 150'000, 100 + i), folder / (id + ".pixmora"))) std::abort();
    }
  }
  for (auto _ : state) {
    auto list = project::list_projects_in(folder);
    if (list.size() != kStoredDesigns) state.SkipWithError("listing incomplete");
    benchmark::DoNotOptimize(list);
  }
}

BENCHMARK(ProjectFloor_WriteFsyncRename)->Apply(with_stats);
BENCHMARK(ProjectSave_30Pages355MB)->Apply(with_stats);
BENCHMARK(ProjectOpen_30Pages355MB)->Apply(with_stats);
BENCHMARK(ProjectList_500Designs)->Apply(with_stats);

}  // namespace

BENCHMARK_MAIN();

// Template store benchmarks: importing a 1 GiB pack (through the dispatcher,
// while a main loop ticks) and listing 100 user plus 100 pack templates of
// 1 MiB each, first and repeated, next to reading the same bytes.
//   bench/templates_bench.sh [build-dir]   (the import, against cp -r + sync)
//   ./build/pixmora_bench --benchmark_filter=Template   (the listings)
// Process modes for the script: PIXMORA_BENCH_MODE=templates-generate makes
// the inputs under PIXMORA_BENCH_DIR (a real disk; kept between runs);
// PIXMORA_BENCH_MODE=templates-import imports the pack once and prints its
// seconds, the main loop's longest stall and the peak memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/runtime.hpp"
#include "context/asset_table.hpp"
#include "dispatch_loop.hpp"
#include "project/codec.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora;
using json = nlohmann::json;
using bench::Bench;

// Times a pack import and template listings as commands sent through the dispatcher, with a plain
// read of the listed files as the floor. The inputs come from fixed seeds and stay on disk, so
// later runs mostly check that they exist. A static initialiser reads the process mode and can do
// its work and exit before any benchmark starts. Both the import and the listings point
// XDG_DATA_HOME at their data folder first and create a Bench afterwards; keep that order.
constexpr int kPackTemplates = 8;                  // the 1 GiB pack
// Eight of these make 1.072 GB, and each stays 217,728 bytes below 128 MiB (134,217,728).
constexpr std::size_t kLargeTemplate = 134'000'000;  // just under 128 MiB
constexpr int kPackFonts = 32;
constexpr int kListed = 100;                       // user templates and pack templates each
constexpr std::size_t kListedTemplate = 1 << 20;

// An empty variable counts as unset.
fs::path bench_dir() {
  const char* d = std::getenv("PIXMORA_BENCH_DIR");
  return d && *d ? fs::path(d) : fs::path("/var/tmp/pixmora-templates-bench");
}

// Four characters carry three bytes, so chars is rounded down to a multiple of 4 and the text
// needs no padding at such sizes: 48,000 characters come from 36,000 bytes. For other values the
// raw length may still be a multiple of 3 only, never a partial group.
std::string random_base64(std::size_t chars, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::string raw(chars / 4 * 3, '\0');
  for (std::size_t i = 0; i + 8 <= raw.size(); i += 8) {
    auto v = rng();
    std::memcpy(raw.data() + i, &v, 8);
  }
  std::string out;
  project::base64_append(out, raw);
  return out;
}

// A realistic design of about `size` bytes: pages with a large photo, a few
// text boxes and a preview, the photo taking what is left of the size.
std::string design_text(const std::string& title, int pages, std::size_t size, unsigned seed) {
  // One preview serves all pages of a design, while each photo gets its own seed below.
  const std::string thumb = "data:image/jpeg;base64," + random_base64(48'000, seed);
  std::size_t per_page = size / static_cast<std::size_t>(pages);
  // Leaves 4000 characters per page for the JSON around the pictures. A 134,000,000 byte design of
  // 16 pages has 8,375,000 per page; less the 48,023 character preview and the allowance, the
  // photo gets 8,322,977. The comparison comes first because the subtraction is unsigned and would
  // wrap for a small page, which gets a 1000 character photo instead.
  std::size_t photo = per_page > thumb.size() + 4000 ? per_page - thumb.size() - 4000 : 1000;
  json doc = {{"v", 2}, {"id", "d" + std::to_string(seed)}, {"title", title}, {"kind", "social"}, {"activePageId", "p0"}};
  doc["pages"] = json::array();
  for (int p = 0; p < pages; ++p) {
    json objects = json::array();
    objects.push_back({{"type", "image"}, {"left", 0}, {"top", 0}, {"pxmImageSlot", p},
                       {"src", "data:image/jpeg;base64," + random_base64(photo, seed * 100 + p)}});
    for (int t = 0; t < 4; ++t)
      objects.push_back({{"type", "textbox"}, {"left", 96}, {"top", 200 + t * 120}, {"width", 888},
                         {"text", "En rubrik som säger något om sidan " + std::to_string(t)},
                         {"fontFamily", "Brand Sans"}, {"fontSize", 64}});
    json canvas = {{"version", "7.4.0"}, {"objects", objects}, {"background", "#ffffff"}};
    // dump() turns the canvas into a string value, so its quotes are escaped again when the whole
    // design is dumped.
    doc["pages"].push_back({{"id", "p" + std::to_string(p)}, {"name", "Sida"}, {"doc", {{"w", 1080}, {"h", 1350}}},
                            {"canvas", canvas.dump()}, {"thumbnail", thumb}});
  }
  return doc.dump();
}

void write(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Assets that fail to unpack are left out, so the list can be empty; write_pack allows for that.
std::vector<std::string> app_fonts() {
  std::vector<std::string> fonts;
  for (const auto& e : context::embedded_asset_entries())
    if (e.key.ends_with(".ttf") || e.key.ends_with(".woff2"))
      if (auto bytes = context::unpack(e)) fonts.emplace_back(bytes->begin(), bytes->end());
  return fonts;
}

// The manifest is written last and marks a finished pack: an interrupted run leaves none, and the
// next run writes the files again. A finished pack is not compared with the arguments, so after
// changing a count or size the old folder has to be deleted for the change to take effect.
void write_pack(const fs::path& dir, const std::string& id, int templates, std::size_t size, int fonts) {
  if (fs::exists(dir / "manifest.json")) return;
  json manifest = {{"format", "pixmora-template-pack"}, {"version", 1}, {"id", id}, {"name", "Mätpaket"},
                   {"templates", json::array()}, {"fonts", json::array()}};
  for (int i = 0; i < templates; ++i) {
    std::string file = "t" + std::to_string(i) + ".json";
    write(dir / file, design_text("Mall " + std::to_string(i), size > 8'000'000 ? 16 : 4, size, 1000 + i));
    manifest["templates"].push_back({{"id", "t" + std::to_string(i)}, {"file", file}});
  }
  auto carried = app_fonts();
  for (int i = 0; i < fonts && !carried.empty(); ++i) {
    // Wraps round when more fonts are asked for than the app carries. With 5 carried, f0 and f5
    // hold the same bytes under different family names. The loop condition keeps an empty list
    // from reaching the modulo.
    const std::string& bytes = carried[static_cast<std::size_t>(i) % carried.size()];
    // The asset's key is not kept with its bytes, so the WOFF2 signature decides the extension.
    bool woff2 = bytes.starts_with("wOF2");
    std::string file = "f" + std::to_string(i) + (woff2 ? ".woff2" : ".ttf");
    write(dir / file, bytes);
    manifest["fonts"].push_back({{"file", file}, {"family", "Brand " + std::to_string(i)}, {"weight", "400"},
                                 {"style", "normal"}});
  }
  write(dir / "manifest.json", manifest.dump());
}

// The user templates go straight into the folder the listings use as their store, each checked by
// itself, while the packs still have to be imported. Seeds from 5000 keep their pictures apart
// from those of the packs, which start at 1000.
void generate() {
  write_pack(bench_dir() / "large-pack", "large", kPackTemplates, kLargeTemplate, kPackFonts);
  write_pack(bench_dir() / "listed-pack", "listed", kListed, kListedTemplate, 0);
  fs::path users = bench_dir() / "data" / "se.quarn.pixmora" / "templates";
  for (int i = 0; i < kListed; ++i) {
    fs::path p = users / ("template-" + std::to_string(1'700'000'000'000 + i) + ".json");
    if (!fs::exists(p)) write(p, design_text("Egen " + std::to_string(i), 4, kListedTemplate, 5000 + i));
  }
}

// Linux gives ru_maxrss in kilobytes. It is the highest value of the whole process so far and does
// not fall when memory is freed.
long peak_rss_kb() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

void import_once() {
  generate();
  fs::path data = bench_dir() / "import-data";
  // Clears what a failed or interrupted import left, so the pack is always imported into an empty
  // store.
  fs::remove_all(data);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  Bench b;
  // Includes whatever generate() needed if it had to make the inputs in this same process; run the
  // generate mode first for a figure that excludes it.
  long before = peak_rss_kb();
  // The loop's longest gap with no command running, as the baseline for stall_ms.
  double idle = b.idle_stall(std::chrono::milliseconds(3000));
  // Starts as an error so that a run without an answer counts as a failure.
  app::Outcome out = app::Outcome::err("no answer");
  auto timing = b.run("template_import_pack", {{"path", (bench_dir() / "large-pack").string()}}, &out);
  if (!out.is_ok()) {
    std::fprintf(stderr, "import failed: %s\n", out.error().c_str());
    std::exit(1);
  }
  std::printf("import_s=%.3f stall_ms=%.2f idle_stall_ms=%.2f handoff_ms=%.2f rss_before_mb=%.1f rss_peak_mb=%.1f\n",
              timing.answer_ms / 1000, timing.stall_ms, idle, timing.handoff_ms, before / 1024.0,
              peak_rss_kb() / 1024.0);
  fs::remove_all(data);
}

// The initialiser runs the chosen mode, and std::exit ends the process there. With no mode or an
// unknown one it returns false and the benchmarks go on as usual.
const bool kModeHandled = [] {
  const char* mode = std::getenv("PIXMORA_BENCH_MODE");
  if (!mode) return false;
  if (std::strcmp(mode, "templates-generate") == 0) {
    generate();
    std::exit(0);
  }
  if (std::strcmp(mode, "templates-import") == 0) {
    import_once();
    std::exit(0);
  }
  return false;
}();

// The store the listings read: the user templates and the installed 100-template pack.
void prepare_listing() {
  // A function static, so repeated calls from the benchmarks and their repetitions prepare the
  // store once per process.
  static const bool ready = [] {
    generate();
    fs::path data = bench_dir() / "data";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    // The data folder outlives the process, so the import is needed only until the pack's folder
    // is there.
    if (!fs::exists(data / "se.quarn.pixmora" / "templates" / "packs" / "listed")) {
      Bench b;
      app::Outcome out = app::Outcome::err("no answer");
      (void)b.run("template_import_pack", {{"path", (bench_dir() / "listed-pack").string()}}, &out);
      if (!out.is_ok()) std::abort();
    }
    return true;
  }();
  (void)ready;
}

// Neither iterator descends into subfolders, so the first finds the user templates and the second
// the pack's files. The manifest is left out because it is no template, which leaves 200 files.
std::vector<fs::path> listed_files() {
  std::vector<fs::path> files;
  fs::path store = bench_dir() / "data" / "se.quarn.pixmora" / "templates";
  for (const auto& e : fs::directory_iterator(store))
    if (e.path().extension() == ".json") files.push_back(e.path());
  for (const auto& e : fs::directory_iterator(store / "packs" / "listed"))
    if (e.path().filename() != "manifest.json") files.push_back(e.path());
  return files;
}

// The floor: open, examine and read every listed file into memory.
void TemplateListFloor_ReadBytes(benchmark::State& state) {
  prepare_listing();
  auto files = listed_files();
  std::string buffer;
  std::size_t total = 0;
  for (auto _ : state) {
    // Reset in each pass so that the MB counter describes one pass, whatever the number of
    // iterations.
    total = 0;
    for (const auto& f : files) {
      int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      ::fstat(fd, &st);
      buffer.resize(static_cast<std::size_t>(st.st_size));
      total += static_cast<std::size_t>(::read(fd, buffer.data(), buffer.size()));
      ::close(fd);
    }
  }
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["MB"] = static_cast<double>(total) / 1e6;
}

// Timed from the dispatch to the command's answer; the serialisation of that
// answer on the main thread (the shell's part) is the counter handoff_ms.
void TemplateList_First(benchmark::State& state) {
  prepare_listing();
  std::size_t listed = 0;
  double handoff = 0;
  for (auto _ : state) {
    Bench b;  // a new store: nothing cached yet
    app::Outcome out = app::Outcome::err("");
    auto timing = b.run("template_list", json::object(), &out);
    // Manual time takes seconds. Only the answer time is handed over, which keeps building and
    // destroying the Bench out of the result.
    state.SetIterationTime(timing.answer_ms / 1000);
    handoff = std::max(handoff, timing.handoff_ms);
    // Overwritten in each pass, so the check after the loop judges the last listing; an error
    // counts as zero entries.
    listed = out.is_ok() ? out.value().size() : 0;
  }
  if (listed != 2 * kListed) state.SkipWithError("listing incomplete");
  state.counters["listed"] = static_cast<double>(listed);
  state.counters["handoff_ms"] = handoff;
}

void TemplateList_Repeated(benchmark::State& state) {
  prepare_listing();
  Bench b;
  app::Outcome out = app::Outcome::err("");
  // An untimed first listing on the same Bench, so the loop measures only listings that follow
  // another.
  b.run("template_list", json::object(), &out);
  double handoff = 0;
  for (auto _ : state) {
    auto timing = b.run("template_list", json::object(), &out);
    state.SetIterationTime(timing.answer_ms / 1000);
    handoff = std::max(handoff, timing.handoff_ms);
  }
  if (!out.is_ok() || out.value().size() != 2 * kListed) state.SkipWithError("listing incomplete");
  state.counters["handoff_ms"] = handoff;
}

BENCHMARK(TemplateListFloor_ReadBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(TemplateList_First)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(TemplateList_Repeated)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

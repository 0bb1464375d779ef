#include "batch/batch.hpp"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include "bg/bg.hpp"
#include "context/asset_table.hpp"
#include "imaging/decode.hpp"
#include "imaging/memory_budget.hpp"
#include "imaging/run_preset.hpp"

namespace pixmora::batch {

namespace fs = std::filesystem;
using presets::ExportPreset;
using presets::ExportResult;

std::atomic<bool> BATCH_CANCEL{false};

std::string stem_of(const fs::path& path) {
  if (!path.has_filename()) return "bild";
  const std::string name = path.filename().native();
  if (name == "." || name == "..") return "bild";
  std::string stem = path.stem().native();
  return stem.empty() ? "bild" : context::to_valid_utf8(stem);
}

fs::path out_folder_of(const fs::path& path, const std::optional<fs::path>& out_dir) {
  if (out_dir) return *out_dir;
  fs::path parent = path.parent_path();
  return (parent.empty() ? fs::path(".") : parent) / "Pixmora";
}

ExportResult failed(const ExportPreset& preset, std::string_view src_path, std::uint64_t bytes_in, std::string error) {
  ExportResult r;
  r.presetId = preset.id;
  r.presetName = preset.name;
  r.srcPath = std::string(src_path);
  r.bytesIn = bytes_in;
  r.error = std::move(error);
  return r;
}

namespace {

constexpr int kMmapThreshold = 1 << 20;

std::uint64_t size_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 0 ? std::uint64_t(st.st_size) : 0;
}

// The smallest upright size that serves every preset of a w × h source: the
// largest size one resamples to, or the whole source when one uses it as it is.
std::pair<std::uint32_t, std::uint32_t> need_of(std::uint32_t w, std::uint32_t h, const std::vector<ExportPreset>& list) {
  std::uint32_t nw = 0, nh = 0;
  for (const auto& preset : list) {
    const auto plan = imaging::plan_fit(w, h, preset);
    if (!plan.ok) continue;
    if (!plan.resample) return {w, h};
    nw = std::max(nw, plan.width);
    nh = std::max(nh, plan.height);
  }
  return {nw, nh};
}

// What the largest of a file's outputs holds while it is made: its pixels
// (only what is kept of a cut is resampled) and about as much for encoding.
std::size_t largest_output(std::uint32_t w, std::uint32_t h, const std::vector<ExportPreset>& list) {
  std::size_t largest = 0;
  for (const auto& preset : list) {
    const auto plan = imaging::plan_fit(w, h, preset);
    if (!plan.ok) continue;
    const std::size_t kept = plan.crop ? std::size_t(plan.crop_width) * plan.crop_height
                                       : std::size_t(plan.width) * plan.height;
    largest = std::max(largest, kept * 4 * 2);
  }
  return largest;
}

}  // namespace

std::vector<ExportResult> export_files(const std::vector<std::string>& paths, const std::vector<ExportPreset>& list,
                                       const Options& options) {
  if (paths.empty() || list.empty()) return {};
  // Image buffers go back to the system when freed: with glibc's sliding
  // threshold they would stay in each worker thread's heap and the batch's
  // memory would grow with the number of workers, whatever the budget says.
  static std::once_flag fixed_threshold;
  std::call_once(fixed_threshold, [] { ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold); });
  BATCH_CANCEL.store(false, std::memory_order_relaxed);
  std::atomic<std::size_t> finished{0};
  const std::size_t total = paths.size() * list.size();
  imaging::MemoryBudget budget(options.memory_budget);
  std::vector<std::vector<ExportResult>> per_file(paths.size());

  auto run_file = [&](std::size_t index) {
    const std::string& path = paths[index];
    std::vector<ExportResult>& out = per_file[index];
    out.reserve(list.size());
    const std::uint64_t bytes_in = size_of(path);
    if (BATCH_CANCEL.load(std::memory_order_relaxed)) {
      for (const auto& preset : list) out.push_back(failed(preset, path, bytes_in, "err.cancelled"));
      return;
    }
    const fs::path folder = out_folder_of(path, options.out_dir);
    const std::string stem = stem_of(path);
    // The file's bytes and pixels come out of the batch's memory budget.
    imaging::MemoryLease lease(&budget);
    lease.grow(static_cast<std::size_t>(std::min<std::uint64_t>(bytes_in, imaging::kMaxSourceBytes)));
    imaging::DecodeOptions decoding;
    decoding.lease = &lease;
    // Decoded no larger than the biggest output needs; a cut-out needs the whole photo.
    if (!options.remove_bg) decoding.need = [&](std::uint32_t w, std::uint32_t h) { return need_of(w, h, list); };
    auto image = imaging::decode_scaled(path, decoding);
    if (image && options.remove_bg) {
      if (!options.segmenter) {
        image = imaging::Err{"err.internal"};
      } else {
        auto cut = bg::remove_bg_image(*options.segmenter, image->image, false);
        if (cut) image->image = std::move(cut->image);
        else image = cut.err();
      }
    }
    // The file's bytes are gone once decoded; its largest output comes in their place.
    lease.shrink(static_cast<std::size_t>(std::min<std::uint64_t>(bytes_in, imaging::kMaxSourceBytes)));
    if (image) lease.grow(largest_output(image->full_width, image->full_height, list));
    for (const auto& preset : list) {
      ExportResult r = image ? imaging::run_preset(image->image, image->full_width, image->full_height, preset, path,
                                                   bytes_in, folder, stem)
                             : failed(preset, path, bytes_in, image.error());
      const std::size_t done = finished.fetch_add(1) + 1;
      if (options.progress) {
        try {
          options.progress(nlohmann::json{{"done", done}, {"total", total}, {"result", presets::to_json(r)}});
        } catch (...) {
          // A lost progress event must not cost the export.
        }
      }
      out.push_back(std::move(r));
    }
  };

  const int threads = options.threads ? static_cast<int>(options.threads) : tbb::info::default_concurrency();
  tbb::task_arena arena(threads);
  arena.execute([&] {
    // One file per task: a worker holds one decoded image at a time.
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, paths.size(), 1),
        [&](const tbb::blocked_range<std::size_t>& r) {
          for (std::size_t i = r.begin(); i != r.end(); ++i) run_file(i);
        },
        tbb::simple_partitioner());
  });

  if (options.memory_peak) *options.memory_peak = budget.peak();
  std::vector<ExportResult> joined;
  joined.reserve(total);
  for (auto& file : per_file)
    for (auto& r : file) joined.push_back(std::move(r));
  return joined;
}

app::Outcome cmd_export_files(const app::Call& call) {
  auto list = presets::parse_presets(call.value("presets"));
  if (auto* why = std::get_if<std::string>(&list))
    return app::Outcome::err(app::invalid_arg_text(call.name(), "presets", *why));
  std::vector<std::string> paths = call.strings("paths");
  Options options;
  if (auto dir = call.opt_str("outDir")) options.out_dir = fs::path(*dir);
  options.remove_bg = call.opt_bool("removeBg").value_or(false);
  std::shared_ptr<platform::ForegroundSegmenter> segmenter;
  if (options.remove_bg) {
    segmenter = bg::segmenter_of(call.app());
    options.segmenter = segmenter.get();
  }
  app::App& app = call.app();
  options.progress = [&app](const nlohmann::json& payload) { app.emit(kProgressEvent, payload); };
  const auto& presets = std::get<std::vector<ExportPreset>>(list);
  auto results = app.runtime().blocking([&] { return export_files(paths, presets, options); });
  return app::Outcome::ok(presets::to_json(results));
}

app::Outcome cmd_cancel_batch(const app::Call&) {
  BATCH_CANCEL.store(true, std::memory_order_relaxed);
  return app::Outcome::ok(nullptr);
}

}  // namespace pixmora::batch

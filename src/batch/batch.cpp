#include "batch/batch.hpp"

#include <sys/stat.h>

#include <tbb/blocked_range.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include "bg/bg.hpp"
#include "context/asset_table.hpp"
#include "imaging/decode.hpp"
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

std::uint64_t size_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 0 ? std::uint64_t(st.st_size) : 0;
}

}  // namespace

std::vector<ExportResult> export_files(const std::vector<std::string>& paths, const std::vector<ExportPreset>& list,
                                       const Options& options) {
  if (paths.empty() || list.empty()) return {};
  BATCH_CANCEL.store(false, std::memory_order_relaxed);
  std::atomic<std::size_t> finished{0};
  const std::size_t total = paths.size() * list.size();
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
    auto image = imaging::decode(path);
    if (image && options.remove_bg) {
      if (!options.segmenter) {
        image = imaging::Err{"err.internal"};
      } else {
        auto cut = bg::remove_bg_image(*options.segmenter, *image, false);
        if (cut) image = std::move(cut->image);
        else image = cut.err();
      }
    }
    for (const auto& preset : list) {
      ExportResult r = image ? imaging::run_preset(*image, preset, path, bytes_in, folder, stem)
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

#pragma once
// Batch export: many image files through many presets on the data-parallel
// pool, one decode per file, progress reported as outcomes finish.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "platform/foreground.hpp"
#include "presets/presets.hpp"

namespace pixmora::batch {

// Set by cancel_batch, cleared when a batch starts; read before each file.
extern std::atomic<bool> BATCH_CANCEL;

inline constexpr std::string_view kProgressEvent = "batch-progress";

// What a batch's decoded files may hold at once, all workers together.
inline constexpr std::size_t kMemoryBudget = std::size_t(224) << 20;

// The file name without its last extension; "bild" without a file name.
std::string stem_of(const std::filesystem::path& path);

// Where a file's outputs go: `out_dir`, else "Pixmora" beside the file.
std::filesystem::path out_folder_of(const std::filesystem::path& path,
                                    const std::optional<std::filesystem::path>& out_dir);

presets::ExportResult failed(const presets::ExportPreset& preset, std::string_view src_path, std::uint64_t bytes_in,
                             std::string error);

struct Options {
  std::optional<std::filesystem::path> out_dir;
  bool remove_bg = false;
  platform::ForegroundSegmenter* segmenter = nullptr;  // needed with remove_bg
  std::size_t threads = 0;                             // 0: one worker per logical processor
  // Source bytes and pixels the workers hold at once; a file that needs more
  // waits for the others (one larger than the whole budget runs alone).
  std::size_t memory_budget = kMemoryBudget;
  std::size_t* memory_peak = nullptr;  // filled with the most the workers held at once
  // Called from the workers with each {done, total, result}.
  std::function<void(const nlohmann::json&)> progress;
};

// One result per (path, preset), in the order of `paths`, then of `presets`.
std::vector<presets::ExportResult> export_files(const std::vector<std::string>& paths,
                                                const std::vector<presets::ExportPreset>& presets,
                                                const Options& options);

app::Outcome cmd_export_files(const app::Call& call);
app::Outcome cmd_cancel_batch(const app::Call& call);

}  // namespace pixmora::batch

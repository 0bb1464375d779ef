#pragma once
// The editor's export commands: a rendered page through a list of presets,
// and a PNG written to an exact path.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "app/dispatcher.hpp"
#include "imaging/image.hpp"
#include "presets/presets.hpp"

namespace pixmora::export_ {

// Default file stem wherever a name is missing or blank.
inline constexpr std::string_view kDefaultStem = "bild";

// Runs every preset, in order, on the page given as base64 PNG (or any
// image the built-in decoders read). "err.decode" when it is unreadable.
imaging::Result<std::vector<presets::ExportResult>> export_canvas(std::string_view png_base64,
                                                                  std::string_view base_name,
                                                                  const std::filesystem::path& out_dir,
                                                                  const std::vector<presets::ExportPreset>& list);

// "err.extension", "err.decode", "err.outDir", "err.write".
imaging::Result<std::filesystem::path> save_png_at_path(const std::filesystem::path& path,
                                                        std::string_view png_base64);

app::Outcome cmd_export_canvas(const app::Call& call);
app::Outcome cmd_save_png_at_path(const app::Call& call);

}  // namespace pixmora::export_

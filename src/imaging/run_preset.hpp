#pragma once
// One export preset on one image: fit, resample, encode, name, write.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "imaging/encode.hpp"
#include "imaging/image.hpp"
#include "presets/presets.hpp"

namespace pixmora::imaging {

// What a preset's fit rule does with a width × height source: resample it
// to width × height of the plan (or keep it as it is), then cut the crop.
struct FitPlan {
  bool ok = false;        // false: "err.presetDims", a side the fit needs is missing or zero
  bool resample = false;  // false: the source at its own resolution
  std::uint32_t width = 0, height = 0;  // after resampling
  bool crop = false;
  std::uint32_t crop_x = 0, crop_y = 0, crop_width = 0, crop_height = 0;
};
FitPlan plan_fit(std::uint32_t width, std::uint32_t height, const presets::ExportPreset& preset);

// The plan carried out on `source`, the width × height image or, when the plan
// resamples, a smaller decode of it that still covers the plan's size.
Result<Image> apply_fit(const Image& source, std::uint32_t width, std::uint32_t height, const FitPlan& plan);

// The image the preset's fit rule makes of `source` (never enlarged).
// "err.presetDims" when the preset lacks a side its fit needs (or has a zero one).
Result<Image> fit_image(const Image& source, const presets::ExportPreset& preset);

// The encoded file bytes for the preset's format.
Result<EncodedBytes> encode_for(const Image& image, const presets::ExportPreset& preset);

// Never fails as a whole: every failure becomes a result with `ok` false.
presets::ExportResult run_preset(const Image& source, const presets::ExportPreset& preset,
                                 std::string_view src_path, std::uint64_t bytes_in,
                                 const std::filesystem::path& out_dir, std::string_view stem);
// The same for a source decoded smaller than its full_width × full_height
// (imaging::decode_scaled): the geometry is the full image's, exactly.
presets::ExportResult run_preset(const Image& source, std::uint32_t full_width, std::uint32_t full_height,
                                 const presets::ExportPreset& preset, std::string_view src_path,
                                 std::uint64_t bytes_in, const std::filesystem::path& out_dir, std::string_view stem);

}  // namespace pixmora::imaging

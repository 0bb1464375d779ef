#pragma once
// One export preset on one image: fit, resample, encode, name, write.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "imaging/encode.hpp"
#include "imaging/image.hpp"
#include "presets/presets.hpp"

namespace pixmora::imaging {

// The image the preset's fit rule makes of `source` (never enlarged).
// "err.presetDims" when the preset lacks a side its fit needs (or has a zero one).
Result<Image> fit_image(const Image& source, const presets::ExportPreset& preset);

// The encoded file bytes for the preset's format.
Result<EncodedBytes> encode_for(const Image& image, const presets::ExportPreset& preset);

// Never fails as a whole: every failure becomes a result with `ok` false.
presets::ExportResult run_preset(const Image& source, const presets::ExportPreset& preset,
                                 std::string_view src_path, std::uint64_t bytes_in,
                                 const std::filesystem::path& out_dir, std::string_view stem);

}  // namespace pixmora::imaging

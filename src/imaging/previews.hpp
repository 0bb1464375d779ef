#pragma once
// Images prepared for the web view: bounded previews and thumbnails in the
// cache, web-ready bytes from posted images, and PNG data kept as documents.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "imaging/encode.hpp"
#include "imaging/image.hpp"

namespace pixmora::imaging {

inline constexpr std::uint32_t kPreviewSide = 4096;
inline constexpr std::uint32_t kThumbSide = 256;
inline constexpr std::uint32_t kWebSide = 2700;
inline constexpr unsigned kPreviewQuality = 90;
inline constexpr unsigned kThumbQuality = 80;
inline constexpr unsigned kWebQuality = 90;

struct ImportedImage {
  std::string originalPath;
  std::string previewPath;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t previewWidth = 0;
  std::uint32_t previewHeight = 0;
  std::uint64_t sizeBytes = 0;
  bool hasAlpha = false;
  bool cacheDoc = false;
};

nlohmann::json to_json(const ImportedImage& image);

// The image scaled so its longer side is at most `side` (never enlarged).
Result<Image> bounded(const Image& image, std::uint32_t side);

Result<ImportedImage> make_preview(const std::filesystem::path& cache, const std::filesystem::path& source);
Result<std::filesystem::path> make_thumb_file(const std::filesystem::path& cache, const std::filesystem::path& source);
Result<EncodedBytes> web_image_from_bytes(std::span<const std::uint8_t> bytes, std::uint32_t cap);
Result<ImportedImage> make_doc_from_png(const std::filesystem::path& cache, std::string_view png_base64,
                                        std::string_view name);

// The cleaned document name: letters and digits of any script, spaces, "-"
// and "_" stay, everything else becomes "-"; "bild" when nothing is left.
std::string clean_doc_name(std::string_view name);

app::Outcome cmd_import_image(const app::Call& call);
app::Outcome cmd_make_thumb(const app::Call& call);
app::Outcome cmd_image_to_web(const app::Call& call);
app::Outcome cmd_create_doc_from_png(const app::Call& call);

}  // namespace pixmora::imaging

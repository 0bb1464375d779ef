#pragma once
// Background removal and subject selection on top of the foreground
// segmenter of the platform layer.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "imaging/image.hpp"
#include "platform/foreground.hpp"

namespace pixmora::bg {

// The segmenter never sees more than this on the longer side.
inline constexpr std::uint32_t kAnalysisSide = 2048;
// mask × alpha at or above this (new alpha ≥ 9) counts as covered.
inline constexpr unsigned kCoveredProduct = 2295;
// Mask values above this belong to a picked region's box.
inline constexpr unsigned kRegionThreshold = 8;

struct Mask {
  std::vector<std::uint8_t> values;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct RemoveBgResult {
  std::string pngBase64;
  std::uint32_t offsetX = 0, offsetY = 0, width = 0, height = 0;
};

struct Cutout {
  imaging::Image image;
  std::uint32_t x = 0, y = 0;
};

struct SubjectInfo {
  std::uint32_t width = 0, height = 0;
};

struct SubjectCutout {
  std::optional<std::string> pngBase64;  // none for "bbox"
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct SubjectState {
  std::vector<std::uint8_t> pixels;  // RGBA, straight alpha
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> labels;  // 0 background, 1..n subjects
  std::uint32_t map_width = 0, map_height = 0;
};

// One prepared subject map behind a mutex.
struct SubjectSlot {
  std::mutex mutex;
  std::optional<SubjectState> state;
};

// The process-wide subject map that select_subject replaces.
SubjectSlot& SUBJECT();

// The segmenter commands use: the one an App manages (tests), else OpenCV's.
struct SegmenterChoice {
  std::shared_ptr<platform::ForegroundSegmenter> segmenter;
};
std::shared_ptr<platform::ForegroundSegmenter> segmenter_of(app::App& app);

imaging::Result<Mask> read_component_buffer(const platform::ComponentBuffer& buffer, bool scale_float);

struct MaskRequest {
  std::unique_ptr<platform::ForegroundObservation> observation;
  std::uint32_t width = 0, height = 0;  // the image the segmenter analysed
};
imaging::Result<MaskRequest> run_mask_request(platform::ForegroundSegmenter& segmenter, const imaging::Image& image);

// All subjects cut out: alpha multiplied by the mask; with `trim` the box of
// covered pixels, else the whole image.
imaging::Result<Cutout> remove_bg_image(platform::ForegroundSegmenter& segmenter, const imaging::Image& image,
                                        bool trim);

// Base64 image text (optionally a PNG data URL) to the cut-out as base64 PNG.
imaging::Result<RemoveBgResult> remove_background(platform::ForegroundSegmenter& segmenter, std::string_view text,
                                                  bool trim);

imaging::Result<SubjectInfo> select_subject(platform::ForegroundSegmenter& segmenter, SubjectSlot& slot,
                                            std::string_view text);

imaging::Result<SubjectCutout> subject_pick(SubjectSlot& slot, std::uint32_t x, std::uint32_t y,
                                            std::string_view action, const std::optional<std::string>& color);

nlohmann::json to_json(const RemoveBgResult& r);
nlohmann::json to_json(const SubjectCutout& r);

app::Outcome cmd_remove_bg(const app::Call& call);
app::Outcome cmd_select_subject(const app::Call& call);
app::Outcome cmd_subject_pick(const app::Call& call);

}  // namespace pixmora::bg

#pragma once
// Foreground segmentation behind the shape the background-removal code
// expects from a vision framework: one request per image answering an
// observation, from which a soft mask of all subjects (scaled to the analysed
// image) and an instance label map (0 = background, 1..n subjects) are read
// as one-component pixel buffers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "imaging/image.hpp"

namespace pixmora::platform {

// Four-character pixel format codes of one-component buffers.
inline constexpr std::uint32_t kFormatOneComponent8 = 0x4C303038;        // 'L008'
inline constexpr std::uint32_t kFormatOneComponent32Float = 0x4C303066;  // 'L00f'

struct ComponentBuffer {
  std::uint32_t format = kFormatOneComponent8;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;            // bytes per row
  std::vector<std::uint8_t> bytes;   // rows of `stride` bytes
  bool lockable = true;              // false: the buffer's memory cannot be reached
};

class ForegroundObservation {
 public:
  virtual ~ForegroundObservation() = default;
  // All subjects' foreground probability (32-bit float 0..1) at the analysed
  // image's size, or the description of why it could not be made.
  virtual std::variant<ComponentBuffer, std::string> scaled_mask_all_instances() = 0;
  // The label map at the segmenter's own resolution (8-bit labels).
  virtual ComponentBuffer instance_mask() = 0;
};

using MaskRequestOutcome = std::variant<std::unique_ptr<ForegroundObservation>, std::string>;

class ForegroundSegmenter {
 public:
  virtual ~ForegroundSegmenter() = default;
  // The observation, null when the image shows no subject, or the failure text.
  virtual MaskRequestOutcome perform(const imaging::Image& image) = 0;
};

// The Linux implementation: colour contrast to the frame, spectral-residual
// saliency and a centre prior seed GrabCut; connected components separate
// the subjects; a guided filter softens the edges along the image's own.
std::shared_ptr<ForegroundSegmenter> opencv_segmenter();

}  // namespace pixmora::platform

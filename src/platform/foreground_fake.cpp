/*
 * Answers a segmentation request from a label function instead of from the image's pixels. perform
 * counts the call and records the size, then returns a staged outcome or builds a soft mask and a
 * label map for an observation, which hands out copies. The mutex covers only the recorded size,
 * so the staged fields must be set before another thread calls perform.
 */
#include "platform/foreground_fake.hpp"

#include <cstring>

namespace pixmora::platform {

namespace {

class FakeObservation : public ForegroundObservation {
 public:
  FakeObservation(ComponentBuffer soft, ComponentBuffer labels, std::optional<std::string> mask_error)
      : soft_(std::move(soft)), labels_(std::move(labels)), mask_error_(std::move(mask_error)) {}
  std::variant<ComponentBuffer, std::string> scaled_mask_all_instances() override {
    // The request has succeeded by now: only the soft mask fails, and the label map can still be
    // read.
    if (mask_error_) return *mask_error_;
    return soft_;
  }
  ComponentBuffer instance_mask() override { return labels_; }

 private:
  ComponentBuffer soft_, labels_;
  std::optional<std::string> mask_error_;
};

}  // namespace

MaskRequestOutcome FakeSegmenter::perform(const imaging::Image& image) {
  ++calls;
  {
    std::lock_guard lock(mutex_);
    last_size_ = {image.width, image.height};
  }
  if (request_error) return *request_error;
  // A null observation means no subject, not a failure; a staged request_error wins over it.
  if (no_observation) return std::unique_ptr<ForegroundObservation>();
  const std::uint32_t w = image.width, h = image.height;

  ComponentBuffer soft;
  soft.format = mask_format;
  soft.width = w;
  soft.height = h;
  soft.lockable = !unlockable;
  const bool is_float = mask_format == kFormatOneComponent32Float;
  // A width of 10 gives 48 bytes per float row or 18 per 8-bit row, so readers must step by
  // stride.
  soft.stride = std::size_t(w) * (is_float ? 4 : 1) + 8;  // padded rows, as real buffers have
  soft.bytes.assign(soft.stride * h, 0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const bool on = labels_(x, y, w, h) != 0;
      std::uint8_t* p = soft.bytes.data() + soft.stride * y;
      if (is_float) {
        float v = on ? 1.0f : 0.0f;
        std::memcpy(p + std::size_t(x) * 4, &v, 4);
      } else {
        p[x] = on ? 255 : 0;
      }
    }

  ComponentBuffer labels;
  labels.format = kFormatOneComponent8;
  // Keeps at least one pixel: 3 / 4 would give 0.
  labels.width = std::max<std::uint32_t>(1, w / label_divisor);
  labels.height = std::max<std::uint32_t>(1, h / label_divisor);
  labels.stride = labels.width;
  labels.lockable = !unlockable;
  labels.bytes.resize(labels.stride * labels.height);
  // Samples the label function at analysed-image coordinates: with w 100 and divisor 4, column 3
  // of 25 reads x = 12.
  for (std::uint32_t y = 0; y < labels.height; ++y)
    for (std::uint32_t x = 0; x < labels.width; ++x)
      labels.bytes[std::size_t(y) * labels.stride + x] =
          labels_(x * w / labels.width, y * h / labels.height, w, h);
  // Only the bytes are halved; the stated sizes and strides stay.
  if (short_buffers) {
    soft.bytes.resize(soft.bytes.size() / 2);
    labels.bytes.resize(labels.bytes.size() / 2);
  }
  return std::unique_ptr<ForegroundObservation>(new FakeObservation(std::move(soft), std::move(labels), mask_error));
}

}  // namespace pixmora::platform

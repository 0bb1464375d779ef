#pragma once
// A scripted segmenter for tests: subjects come from a label function over
// the analysed image, and each failure of the real request can be staged.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foreground.hpp"

namespace pixmora::platform {

class FakeSegmenter : public ForegroundSegmenter {
 public:
  // Label (0 = background) of pixel (x, y) of a w × h analysed image.
  using LabelFn = std::function<std::uint8_t(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h)>;
  explicit FakeSegmenter(LabelFn labels) : labels_(std::move(labels)) {}

  MaskRequestOutcome perform(const imaging::Image& image) override;

  // Staged behaviour.
  std::optional<std::string> request_error;     // the request itself fails
  bool no_observation = false;                  // the request finds nothing
  std::optional<std::string> mask_error;        // the scaled mask cannot be made
  std::uint32_t mask_format = kFormatOneComponent32Float;
  std::uint32_t label_divisor = 1;              // label map at 1/n of the analysed size
  bool unlockable = false;                      // buffers whose memory cannot be reached
  bool short_buffers = false;                   // buffers shorter than their stated size

  // What it was asked.
  std::atomic<int> calls{0};
  std::pair<std::uint32_t, std::uint32_t> last_size() const {
    std::lock_guard lock(mutex_);
    return last_size_;
  }

 private:
  LabelFn labels_;
  mutable std::mutex mutex_;
  std::pair<std::uint32_t, std::uint32_t> last_size_{0, 0};
};

}  // namespace pixmora::platform

#pragma once
// Resampling and cropping of decoded images.
#include <cstdint>
#include <vector>

#include "imaging/image.hpp"

namespace pixmora::imaging {

// Lanczos3, separable, colour premultiplied by alpha while filtering so
// transparent pixels do not tint their neighbours. "err.resize: …" on failure.
Result<Image> resize_to(const Image& image, std::uint32_t width, std::uint32_t height);

// Only the region x, y, w × h (clipped) of the width × height Lanczos3 result,
// exactly as resize_to then crop would give it.
Result<Image> resize_region(const Image& image, std::uint32_t width, std::uint32_t height, std::uint32_t x,
                            std::uint32_t y, std::uint32_t w, std::uint32_t h);

// The same with the triangle (bilinear) kernel, as the mask work uses it.
Result<Image> resize_triangle(const Image& image, std::uint32_t width, std::uint32_t height);

// One 8-bit channel with the triangle kernel (masks, label regions).
std::vector<std::uint8_t> resize_channel(const std::uint8_t* src, std::uint32_t sw, std::uint32_t sh,
                                         std::uint32_t dw, std::uint32_t dh);

// The centred region of at most width × height.
Image center_crop(const Image& image, std::uint32_t width, std::uint32_t height);

// The region at (x, y), clipped to the image.
Image crop(const Image& image, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);

}  // namespace pixmora::imaging

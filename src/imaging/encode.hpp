#pragma once
// The three output formats and the compositing onto white every JPEG goes through.
#include <cstdint>
#include <vector>

#include "imaging/image.hpp"

namespace pixmora::imaging {

using EncodedBytes = std::vector<std::uint8_t>;

// JPEG and WebP take quality 1..100: 0 counts as 1, anything above as 100.
std::uint8_t clamp_quality(unsigned quality);

// 8-bit RGBA (also for opaque images), deflate level 9, adaptive row filters.
Result<EncodedBytes> encode_png(const Image& image);

// Exports and web images: composited onto white, the library's default
// settings and the clamped quality.
Result<EncodedBytes> encode_jpeg(const Image& image, unsigned quality);

// Lossy WebP with the alpha plane compressed losslessly.
Result<EncodedBytes> encode_webp(const Image& image, unsigned quality);

// Each colour c of (c, a) becomes (c·a + (255 − a)·255) / 255, rounded down.
RgbImage flatten_white(const Image& image);

// Previews and thumbnails: plain baseline JPEG of an RGB image.
Result<EncodedBytes> encode_jpeg_baseline(const RgbImage& image, unsigned quality);

}  // namespace pixmora::imaging

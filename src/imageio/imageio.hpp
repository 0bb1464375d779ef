#pragma once
// The platform decoder: libheif for HEIC, HEIF and AVIF, and the built-in
// decoders for every other format the system reads. Output at the size the
// caller needs, 8-bit RGBA with straight alpha, orientation applied.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "imaging/image.hpp"

namespace pixmora::imageio {

inline constexpr std::uint32_t kMaxSide = 16384;
inline constexpr std::uint64_t kMaxPixels = 134217728;  // 128 Mi pixels

// Nothing on success; "err.decode" for a zero side, "err.tooLarge" beyond the limits.
std::optional<std::string> check_size(std::uint32_t width, std::uint32_t height);

// The whole file through decode_bytes without a cap.
imaging::Result<imaging::Image> decode_path(const std::filesystem::path& path);

// What has read the bytes already: a caller whose built-in decoders could not
// read them asks only for what the platform adds (the HEIF family), so a
// file is never decoded twice.
enum class Tried { Nothing, Builtin };

// The stored size is guarded before any pixel work; with a cap the longer
// output side is min(stored, max(cap, 1)).
imaging::Result<imaging::Image> decode_bytes(std::span<const std::uint8_t> bytes,
                                             std::optional<std::uint32_t> cap = std::nullopt,
                                             Tried tried = Tried::Nothing);

// Whether the bytes are a HEIF-family file (HEIC, HEIF, AVIF) libheif reads.
bool is_heif(std::span<const std::uint8_t> bytes);

}  // namespace pixmora::imageio

#pragma once
// Names of cached previews and thumbnails, and base64 for image answers.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace pixmora::imaging {

// SipHash-1-3 with both keys 0.
std::uint64_t siphash13(std::span<const std::uint8_t> data);

// 16 lower-case hex digits over the path, its length and its modification
// time (seconds, nanoseconds); a file that cannot be read hashes its path alone.
std::string cache_key(const std::filesystem::path& path);

// Standard base64 with padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Leaves out "data:image/png;base64," when the text is longer than 21 characters and starts with it.
std::string_view strip_png_data_url(std::string_view text);

}  // namespace pixmora::imaging

#pragma once
// Decoding files and posted bytes into the one pixel form (see image.hpp),
// under the size guard of imageio::check_size.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <utility>

#include "imaging/image.hpp"

namespace pixmora::imaging {

class MemoryLease;

// How one decode may go.
struct DecodeOptions {
  // imageio::check_size on the stated size; without it only the decoders'
  // memory allowance bounds the image (canvas export).
  bool size_guard = true;
  // The smallest upright size the caller needs of a W × H image; a JPEG is
  // then decoded at the largest DCT scale that still covers it. Empty: all of it.
  std::function<std::pair<std::uint32_t, std::uint32_t>(std::uint32_t, std::uint32_t)> need;
  // Where the pixel buffer's memory is drawn from (batch export); held until the lease ends.
  MemoryLease* lease = nullptr;
};

// A decoded image that may be smaller than the one stored (see DecodeOptions::need).
struct ScaledImage {
  Image image;
  std::uint32_t full_width = 0, full_height = 0;  // the stored image, upright
};

// As decode(), at the size `options` asks for.
Result<ScaledImage> decode_scaled(const std::filesystem::path& path, const DecodeOptions& options);

// A file: HEIC/HEIF by extension straight to the platform decoder, anything
// else by content through the built-in decoders with the platform decoder
// as the fallback. "err.fileMissing", "err.decode", "err.tooLarge".
Result<Image> decode(const std::filesystem::path& path);

// Posted bytes: built-in decoders at full size, else the platform decoder
// already capped to `cap` on the longer side (0 counts as 1).
Result<Image> decode_posted(std::span<const std::uint8_t> bytes, std::uint32_t cap);

// Built-in decoders only, by content; no fallback. Used where the bytes come
// from the page itself (canvas export, background removal).
Result<Image> decode_builtin_only(std::span<const std::uint8_t> bytes, const DecodeOptions& options = {});

// The whole of a regular file, at most `limit` bytes: "err.fileMissing" when it
// cannot be opened or read, "err.tooLarge" when it is bigger.
Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path, std::size_t limit);

// Largest source file the decoders read into memory: the decoders' own
// allowance, so a file can never cost more than the image it holds may.
inline constexpr std::size_t kMaxSourceBytes = std::size_t(512) << 20;

}  // namespace pixmora::imaging

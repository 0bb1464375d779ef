#pragma once
// The built-in decoders behind imaging::decode. Each reads its format's
// header, applies the size guard before any pixel buffer exists, decodes and
// hands back straight-alpha RGBA in stored orientation plus the recorded
// orientation; decode_builtin applies it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "imaging/decode.hpp"
#include "imaging/image.hpp"

namespace pixmora::imaging::detail {

using Bytes = std::span<const std::uint8_t>;

// The decoders' memory allowance for one decode: the output and any
// full-size buffer a library needs on the way.
inline constexpr std::size_t kAllowance = std::size_t(512) << 20;

enum class Status {
  Ok,
  TooLarge,  // the size guard or the allowance: the built-in path ends here
  Fallback,  // not this format, damaged, unsupported: the platform decoder decides
};

struct Decoded {
  Status status = Status::Fallback;
  Image image;
  int orientation = 1;  // EXIF orientation 1..8 as recorded
  // The stored size, when the image was decoded smaller (DecodeOptions::need); 0: the image's own.
  std::uint32_t stored_width = 0, stored_height = 0;
};

inline Decoded fallback() { return {}; }
inline Decoded too_large() { return {Status::TooLarge, {}, 1}; }

// The size guard as the built-in path reports it (every failure "too large");
// without the guard, the allowance alone.
bool size_ok(const DecodeOptions& o, std::uint64_t width, std::uint64_t height);

enum class Format { Unknown, Png, Jpeg, Gif, Webp, Tiff, Bmp, Ico, Tga, Pnm, Qoi, Hdr, Exr, Dds, Farbfeld };
Format detect(Bytes bytes);

Decoded decode_builtin(Bytes bytes, const DecodeOptions& o = {});

Decoded decode_png(Bytes bytes, const DecodeOptions& o);
Decoded decode_jpeg(Bytes bytes, const DecodeOptions& o);
Decoded decode_gif(Bytes bytes, const DecodeOptions& o);
Decoded decode_webp(Bytes bytes, const DecodeOptions& o);
Decoded decode_tiff(Bytes bytes, const DecodeOptions& o);
Decoded decode_exr(Bytes bytes, const DecodeOptions& o);
Decoded decode_bmp(Bytes bytes, const DecodeOptions& o);
Decoded decode_ico(Bytes bytes, const DecodeOptions& o);
Decoded decode_tga(Bytes bytes, const DecodeOptions& o);
Decoded decode_pnm(Bytes bytes, const DecodeOptions& o);
Decoded decode_qoi(Bytes bytes, const DecodeOptions& o);
Decoded decode_hdr(Bytes bytes, const DecodeOptions& o);
Decoded decode_dds(Bytes bytes, const DecodeOptions& o);
Decoded decode_farbfeld(Bytes bytes, const DecodeOptions& o);

// The orientation tag of a TIFF-structured EXIF block ("II*\0…" or "MM\0*…",
// optionally after "Exif\0\0"); 1 when absent or damaged.
int exif_orientation(Bytes exif);

// Rotations and mirrorings of the eight EXIF orientations.
Image apply_orientation(Image image, int orientation);

// Stored rows y0 .. y0 + rows (a strip of a w × h image) written to their
// places in `out`, the upright image; decoders that read in strips use it
// to skip a second full-size buffer.
void place_rows(const std::uint8_t* strip, std::uint32_t y0, std::uint32_t rows, std::uint32_t w, std::uint32_t h,
                int orientation, std::uint8_t* out);

// Undoes premultiplied alpha for alpha 1..254: min(255, (255c + a/2) / a).
void unpremultiply(Image& image);

// Sizes the output buffer, drawing it (and `extra` bytes the decoder needs
// besides) from the options' lease; a failed reservation counts against the allowance.
bool allocate(const DecodeOptions& o, Image& image, std::uint32_t w, std::uint32_t h, std::size_t extra = 0);

}  // namespace pixmora::imaging::detail

/*
 * Decodes HEIF-family bytes with libheif and other bytes with the built-in decoders, then shrinks
 * the picture to an optional cap. decode_path reads a file and passes it to decode_bytes, which
 * asks is_heif first and takes one of the two routes; both end in cap_to. check_size is the shared
 * size rule: decode_heif applies it to the stored size and again to the decoded one, and size_ok
 * in imaging/decode.cpp relies on it too.
 */
#include "imageio/imageio.hpp"

#include <libheif/heif.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/decode.hpp"
#include "imaging/decoders.hpp"
#include "imaging/resize.hpp"

namespace pixmora::imageio {

using imaging::Err;
using imaging::Image;
using imaging::Result;

std::optional<std::string> check_size(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::string("err.decode");
  // The product is taken in 64 bits. 16384 × 8192 is exactly 134217728 pixels and passes; 16384 ×
  // 8193 does not.
  if (width > kMaxSide || height > kMaxSide || std::uint64_t(width) * height > kMaxPixels)
    return std::string("err.tooLarge");
  return std::nullopt;
}

bool is_heif(std::span<const std::uint8_t> bytes) {
  // Twelve bytes cover the box size, the "ftyp" mark and the major brand, which the type check
  // needs.
  if (bytes.size() < 12) return false;
  // Showing libheif at most 64 bytes also keeps the cast to int in range, however large the input
  // is.
  heif_filetype_result r = heif_check_filetype(bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 64)));
  return r == heif_filetype_yes_supported;
}

namespace {

// These three deleters let unique_ptr release libheif's objects on every return path of
// decode_heif, in reverse order of creation: image, handle, context.
struct ContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleFree {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageFree {
  void operator()(heif_image* i) const { heif_image_release(i); }
};

Result<Image> decode_heif(std::span<const std::uint8_t> bytes) {
  // A local static is initialised once even when several threads arrive together, so heif_init
  // runs here a single time.
  static const bool initialised = [] {
    heif_init(nullptr);
    return true;
  }();
  (void)initialised;
  std::unique_ptr<heif_context, ContextFree> ctx(heif_context_alloc());
  if (!ctx) return Err{"err.decode"};
  // libheif's own limit (a square of this side); our size guard follows.
  heif_context_set_maximum_image_size_limit(ctx.get(), static_cast<int>(kMaxSide));
  // libheif keeps pointing into the caller's bytes, so they must outlive ctx; they do, as ctx ends
  // with this function.
  heif_error e = heif_context_read_from_memory_without_copy(ctx.get(), bytes.data(), bytes.size(), nullptr);
  if (e.code != heif_error_Ok) {
    // Running out of memory or past a libheif limit is reported as a size problem, other failures
    // as unreadable data.
    if (e.code == heif_error_Memory_allocation_error || e.subcode == heif_suberror_Security_limit_exceeded)
      return Err{"err.tooLarge"};
    return Err{"err.decode"};
  }
  heif_image_handle* raw_handle = nullptr;
  if (heif_context_get_primary_image_handle(ctx.get(), &raw_handle).code != heif_error_Ok || !raw_handle)
    return Err{"err.decode"};
  std::unique_ptr<heif_image_handle, HandleFree> handle(raw_handle);

  // The stored size, before any pixel exists.
  int sw = heif_image_handle_get_ispe_width(handle.get());
  int sh = heif_image_handle_get_ispe_height(handle.get());
  if (sw <= 0 || sh <= 0) {
    sw = heif_image_handle_get_width(handle.get());
    sh = heif_image_handle_get_height(handle.get());
  }
  // Tested before the casts: -1 would turn into 4294967295 and be reported as too large. A zero is
  // left to check_size, which answers "err.decode".
  if (sw < 0 || sh < 0) return Err{"err.decode"};
  if (auto bad = check_size(static_cast<std::uint32_t>(sw), static_cast<std::uint32_t>(sh))) return Err{*bad};

  heif_image* raw_img = nullptr;
  e = heif_decode_image(handle.get(), &raw_img, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
  if (e.code != heif_error_Ok || !raw_img) {
    if (e.code == heif_error_Memory_allocation_error || e.subcode == heif_suberror_Security_limit_exceeded)
      return Err{"err.tooLarge"};
    return Err{"err.decode"};
  }
  std::unique_ptr<heif_image, ImageFree> img(raw_img);
  int w = heif_image_get_width(img.get(), heif_channel_interleaved);
  int h = heif_image_get_height(img.get(), heif_channel_interleaved);
  if (w < 0 || h < 0) return Err{"err.decode"};
  // Transformations such as crop or rotation can make the decoded size differ from the stored one,
  // and this is the size that gets allocated.
  if (auto bad = check_size(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h))) return Err{*bad};
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(img.get(), heif_channel_interleaved, &stride);
  // A stride below four bytes a pixel would make the row copies run past the plane. After
  // check_size, w * 4 is at most 65536.
  if (!plane || stride < w * 4) return Err{"err.decode"};

  Image out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  try {
    out.rgba.resize(out.pixels() * 4);
  } catch (const std::bad_alloc&) {
    return Err{"err.tooLarge"};
  }
  // Rows are copied one at a time because the stride may include padding: with w = 3 and a stride
  // of 16, 12 bytes are taken and 4 skipped.
  for (int y = 0; y < h; ++y)
    std::memcpy(out.rgba.data() + std::size_t(y) * w * 4, plane + std::size_t(y) * stride, std::size_t(w) * 4);
  if (heif_image_handle_is_premultiplied_alpha(handle.get())) imaging::detail::unpremultiply(out);
  return out;
}

// Shrinks to the cap on the longer side; never enlarges.
Result<Image> cap_to(Image image, std::optional<std::uint32_t> cap) {
  if (!cap) return image;
  std::uint32_t longer = std::max(image.width, image.height);
  // With 4000 × 3000 and a cap of 1000, n is 1000, s is 0.25 and the result is 1000 × 750. A cap
  // of 0 counts as 1.
  std::uint32_t n = std::min(longer, std::max<std::uint32_t>(*cap, 1));
  if (n >= longer) return image;
  double s = double(n) / longer;
  // A very thin picture keeps at least one pixel: 5000 × 2 capped to 100 gives 0.04 for the short
  // side, which rounds to 0 and is raised to 1.
  auto side = [&](std::uint32_t v) { return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(v * s))); };
  std::uint32_t w = image.width >= image.height ? n : side(image.width);
  std::uint32_t h = image.height > image.width ? n : side(image.height);
  auto resized = imaging::resize_to(image, w, h);
  if (!resized) return Err{"err.decode"};
  return std::move(resized).value();
}

}  // namespace

Result<Image> decode_path(const std::filesystem::path& path) {
  auto bytes = imaging::read_file(path, imaging::kMaxSourceBytes);
  if (!bytes) return bytes.err();
  return decode_bytes(*bytes);
}

Result<Image> decode_bytes(std::span<const std::uint8_t> bytes, std::optional<std::uint32_t> cap, Tried tried) {
  if (bytes.empty()) return Err{"err.decode"};
  if (is_heif(bytes)) {
    auto image = decode_heif(bytes);
    if (!image) return image;
    return cap_to(std::move(image).value(), cap);
  }
  // The caller's built-in decoders have already declined these bytes, and libheif has just done so
  // too.
  if (tried == Tried::Builtin) return Err{"err.decode"};
  // Every other format the system reads goes through the codec libraries.
  auto decoded = imaging::detail::decode_builtin(bytes);
  switch (decoded.status) {
    case imaging::detail::Status::Ok: return cap_to(std::move(decoded.image), cap);
    case imaging::detail::Status::TooLarge: return Err{"err.tooLarge"};
    case imaging::detail::Status::Fallback: break;
  }
  return Err{"err.decode"};
}

}  // namespace pixmora::imageio

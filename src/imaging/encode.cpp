/*
 * Turns pixel buffers into PNG, JPEG or WebP bytes held in memory and reports a failure as an Err
 * whose text starts with "err.encode: ". Both JPEG entry points end in compress_rgb; encode_jpeg
 * first flattens its RGBA input, encode_jpeg_baseline already has RGB. libpng and libjpeg leave on
 * error by longjmp, so their working state sits in a heap struct whose unique_ptr exists before
 * setjmp, and the setjmp branch releases the library objects. libwebp returns status codes
 * instead, so its cleanup runs inline.
 */
#include "imaging/encode.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

namespace pixmora::imaging {

// The range test runs on the unsigned value before the cast, so 256 gives 100 and does not wrap to
// 0.
std::uint8_t clamp_quality(unsigned quality) {
  return static_cast<std::uint8_t>(quality < 1 ? 1 : quality > 100 ? 100 : quality);
}

RgbImage flatten_white(const Image& image) {
  RgbImage out;
  out.width = image.width;
  out.height = image.height;
  const std::size_t n = image.pixels();
  out.rgb.resize(n * 3);
  const std::uint8_t* s = image.rgba.data();
  std::uint8_t* d = out.rgb.data();
  for (std::size_t i = 0; i < n; ++i, s += 4, d += 3) {
    const unsigned a = s[3];
    // With a = 255 the formula below gives c back unchanged, so this copy is only a shortcut.
    if (a == 255) {
      d[0] = s[0], d[1] = s[1], d[2] = s[2];
      continue;
    }
    // The sum never exceeds 255 · 255, so each quotient fits a byte. For c = 100 and a = 128,
    // white is 127 · 255 = 32385 and (12800 + 32385) / 255 gives 177. With a = 0 the stored colour
    // drops out and the result is 255.
    const unsigned white = (255 - a) * 255;
    d[0] = static_cast<std::uint8_t>((s[0] * a + white) / 255);
    d[1] = static_cast<std::uint8_t>((s[1] * a + white) / 255);
    d[2] = static_cast<std::uint8_t>((s[2] * a + white) / 255);
  }
  return out;
}

// --- PNG ---------------------------------------------------------------------

namespace {

// The callbacks get this struct back as libpng's I/O pointer and error pointer. Its vectors and
// string are freed with the owning unique_ptr, also after a longjmp, which runs no destructors for
// objects created past setjmp.
struct PngWrite {
  png_structp png = nullptr;
  png_infop info = nullptr;
  EncodedBytes out;
  std::string error;
  std::vector<png_bytep> rows;
};

void png_append(png_structp png, png_bytep data, std::size_t n) {
  auto* w = static_cast<PngWrite*>(png_get_io_ptr(png));
  w->out.insert(w->out.end(), data, data + n);
}
// Passed in place of null, for which libpng would use its stdio flush and treat the I/O pointer as
// a FILE*.
void png_flush_nothing(png_structp) {}
// libpng requires that an error handler does not return. The text is copied before the jump
// because it may live in a stack frame the jump discards.
[[noreturn]] void png_write_fail(png_structp png, png_const_charp message) {
  auto* w = static_cast<PngWrite*>(png_get_error_ptr(png));
  w->error = message ? message : "libpng error";
  png_longjmp(png, 1);
}
void png_write_quiet(png_structp, png_const_charp) {}

}  // namespace

Result<EncodedBytes> encode_png(const Image& image) {
  if (image.width == 0 || image.height == 0 || image.rgba.size() != image.pixels() * 4)
    return Err{"err.encode: Invalid image dimensions"};
  auto state = std::make_unique<PngWrite>();
  PngWrite* w = state.get();
  w->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, w, png_write_fail, png_write_quiet);
  if (!w->png) return Err{"err.encode: libpng could not start"};
  w->info = png_create_info_struct(w->png);
  if (!w->info) {
    png_destroy_write_struct(&w->png, nullptr);
    return Err{"err.encode: libpng could not start"};
  }
  // Set before the first libpng call that reports errors by jumping; the two create calls above
  // signal failure by returning null.
  if (setjmp(png_jmpbuf(w->png))) {
    png_destroy_write_struct(&w->png, &w->info);
    return Err{"err.encode: " + w->error};
  }
  png_set_write_fn(w->png, w, png_append, png_flush_nothing);
  png_set_IHDR(w->png, w->info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(w->png, 9);
  png_set_filter(w->png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  w->rows.resize(image.height);
  // The rows point into the caller's pixels without a copy; the cast only satisfies libpng's
  // non-const signature. Widening y first keeps the offset from wrapping at 32 bits, as it would
  // past 4 GiB.
  for (std::uint32_t y = 0; y < image.height; ++y)
    w->rows[y] = const_cast<png_bytep>(image.rgba.data() + std::size_t(y) * image.width * 4);
  // Only a starting guess; png_append grows the vector when the output is larger.
  w->out.reserve(image.rgba.size() / 4);
  png_write_info(w->png, w->info);
  png_write_image(w->png, w->rows.data());
  png_write_end(w->png, nullptr);
  png_destroy_write_struct(&w->png, &w->info);
  return std::move(w->out);
}

// --- JPEG --------------------------------------------------------------------

namespace {

// pub has to stay the first member: jpeg_write_fail receives a pointer to it and casts that to the
// whole struct to reach jump.
struct JpegWriteError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void jpeg_write_fail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegWriteError*>(cinfo->err)->jump, 1);
}
void jpeg_write_quiet(j_common_ptr) {}

struct JpegWrite {
  jpeg_compress_struct cinfo;
  JpegWriteError err;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
};

Result<EncodedBytes> compress_rgb(const RgbImage& image, unsigned quality, bool force_baseline) {
  if (image.width == 0 || image.height == 0 || image.width > 65500 || image.height > 65500)
    return Err{"err.encode: Invalid image dimensions"};
  auto state = std::make_unique<JpegWrite>();
  JpegWrite* s = state.get();
  s->cinfo.err = jpeg_std_error(&s->err.pub);
  s->err.pub.error_exit = jpeg_write_fail;
  s->err.pub.output_message = jpeg_write_quiet;
  if (setjmp(s->err.jump)) {
    // The message is formatted from fields of the error manager, so this comes before the
    // teardown.
    char message[JMSG_LENGTH_MAX] = {0};
    (*s->cinfo.err->format_message)(reinterpret_cast<j_common_ptr>(&s->cinfo), message);
    jpeg_destroy_compress(&s->cinfo);
    std::free(s->buffer);
    return Err{std::string("err.encode: ") + message};
  }
  jpeg_create_compress(&s->cinfo);
  jpeg_mem_dest(&s->cinfo, &s->buffer, &s->size);
  s->cinfo.image_width = image.width;
  s->cinfo.image_height = image.height;
  s->cinfo.input_components = 3;
  s->cinfo.in_color_space = JCS_RGB;
  // Needs in_color_space set beforehand, and resets the quality, so jpeg_set_quality has to follow
  // it.
  jpeg_set_defaults(&s->cinfo);
  // Forcing baseline caps quantization entries at 255. At quality 1 the scale is 5000 %, so an
  // entry of 16 would become 800 and need a 16-bit table, which baseline JPEG does not allow.
  jpeg_set_quality(&s->cinfo, clamp_quality(quality), force_baseline ? TRUE : FALSE);
  jpeg_start_compress(&s->cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline itself, so the loop keeps no counter of its own.
  while (s->cinfo.next_scanline < image.height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.rgb.data() + std::size_t(s->cinfo.next_scanline) * image.width * 3);
    jpeg_write_scanlines(&s->cinfo, &row, 1);
  }
  jpeg_finish_compress(&s->cinfo);
  // buffer and size hold the final values only once jpeg_finish_compress has run. The bytes are
  // copied out because the library allocated the buffer with malloc and leaves freeing it to the
  // caller.
  EncodedBytes out(s->buffer, s->buffer + s->size);
  jpeg_destroy_compress(&s->cinfo);
  std::free(s->buffer);
  return out;
}

}  // namespace

Result<EncodedBytes> encode_jpeg(const Image& image, unsigned quality) {
  return compress_rgb(flatten_white(image), quality, false);
}

Result<EncodedBytes> encode_jpeg_baseline(const RgbImage& image, unsigned quality) {
  return compress_rgb(image, quality, true);
}

// --- WebP --------------------------------------------------------------------

static const char* webp_error_text(WebPEncodingError e) {
  switch (e) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory for the bitstream";
    case VP8_ENC_ERROR_NULL_PARAMETER: return "missing parameter";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "invalid configuration";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "bad dimension";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "partition 0 overflow";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "partition overflow";
    case VP8_ENC_ERROR_BAD_WRITE: return "bad write";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "file too big";
    case VP8_ENC_ERROR_USER_ABORT: return "aborted";
    default: return "unknown error";
  }
}

Result<EncodedBytes> encode_webp(const Image& image, unsigned quality) {
  // WebP holds at most 16383 pixels a side; say so instead of a library code.
  if (image.width == 0 || image.height == 0 || image.width > WEBP_MAX_DIMENSION || image.height > WEBP_MAX_DIMENSION)
    return Err{"err.encode: WebP holds at most " + std::to_string(WEBP_MAX_DIMENSION) + " pixels on a side"};
  WebPConfig config;
  if (!WebPConfigInit(&config)) return Err{"err.encode: libwebp version mismatch"};
  config.lossless = 0;
  config.quality = clamp_quality(quality);
  config.alpha_compression = 1;
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return Err{"err.encode: libwebp version mismatch"};
  pic.width = static_cast<int>(image.width);
  pic.height = static_cast<int>(image.height);
  // Selects YUV with a separate alpha plane as the import target, the form lossy encoding works
  // on.
  pic.use_argb = 0;
  // The stride cannot overflow an int: the side limit above keeps it at 16383 · 4 = 65532 bytes or
  // less.
  if (!WebPPictureImportRGBA(&pic, image.rgba.data(), static_cast<int>(image.width * 4))) {
    WebPPictureFree(&pic);
    return Err{"err.encode: out of memory"};
  }
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  const int ok = WebPEncode(&config, &pic);
  // Taken out before the picture is released, since the error text is chosen afterwards.
  const WebPEncodingError code = pic.error_code;
  WebPPictureFree(&pic);
  if (!ok) {
    WebPMemoryWriterClear(&writer);
    return Err{std::string("err.encode: ") + webp_error_text(code)};
  }
  // The writer owns its memory, so the bytes are copied before the clear; the failure branch
  // clears it too, as partial output may already be there.
  EncodedBytes out(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  return out;
}

}  // namespace pixmora::imaging

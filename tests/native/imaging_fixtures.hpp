/*
 * Builds encoded test images in memory. Most builders take an Image of 8-bit RGBA pixels, stored
 * row by row from the top, and return the finished bytes of one format; gradient and solid make
 * such images. Where a library does the encoding, a small append callback or stream class collects
 * its output in a Bytes8, except for TIFF, which goes through a temporary file. The simple formats
 * are spelled out field by field with the le16, le32 and be32 helpers. Library output is complete
 * only once the encoder has been finished or closed, so each builder does that before it returns.
 */
#pragma once
// Small generated images in every format the decoders read, written with the
// formats' own libraries where one exists and by hand where the format is
// simple enough to spell out.
#include <png.h>
#include <tiffio.h>
#include <gif_lib.h>
#include <libheif/heif.h>
#include <ImfRgbaFile.h>
#include <ImfIO.h>
#include <qoi.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "imaging/encode.hpp"
#include "imaging/image.hpp"

namespace pixmora::test {

using Bytes8 = std::vector<std::uint8_t>;
using imaging::Image;

// A smooth gradient with a diagonal, so orientation and scaling show.
inline Image gradient(std::uint32_t w, std::uint32_t h, bool alpha = false) {
  // The cast widens the product to size_t before multiplying, so large sizes do not wrap in 32
  // bits.
  Image img{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = img.rgba.data() + (std::size_t(y) * w + x) * 4;
      // Dividing by w - 1 makes the last column exactly 255: with w = 30, x = 29 gives 29 * 255 /
      // 29. A width of one would divide by zero, so it gets 0 instead.
      p[0] = static_cast<std::uint8_t>(w > 1 ? x * 255 / (w - 1) : 0);
      p[1] = static_cast<std::uint8_t>(h > 1 ? y * 255 / (h - 1) : 0);
      p[2] = static_cast<std::uint8_t>(x == y ? 255 : 64);
      // Alpha falls from 255 at the left but never reaches zero: with w = 100, the last column
      // gets 255 - 99 * 200 / 100 = 57.
      p[3] = alpha ? static_cast<std::uint8_t>(255 - (x * 200 / std::max<std::uint32_t>(w, 1))) : 255;
    }
  return img;
}

inline Image solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                   std::uint8_t a = 255) {
  Image img{w, h, {}};
  img.rgba.reserve(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i) img.rgba.insert(img.rgba.end(), {r, g, b, a});
  return img;
}

// Points at the R, G, B, A bytes of one pixel inside img.rgba. Nothing checks the coordinates, and
// the pointer is valid only while the vector is neither resized nor destroyed. With x = 0 it also
// serves as the start of a whole row.
inline const std::uint8_t* px(const Image& img, std::uint32_t x, std::uint32_t y) {
  return img.rgba.data() + (std::size_t(y) * img.width + x) * 4;
}

// Replaces any existing file. The stream is a temporary, so it is flushed and closed by the end of
// the statement and the file can be read as soon as this returns.
inline void write_bytes(const std::filesystem::path& p, const Bytes8& b) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A file that cannot be opened gives an empty vector, not an exception.
inline Bytes8 read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes8((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// --- EXIF --------------------------------------------------------------------

// A minimal little-endian TIFF block holding only the orientation tag.
inline Bytes8 exif_block(int orientation, bool with_header = true) {
  // The "Exif" prefix belongs to the JPEG segment; a PNG eXIf chunk holds the bare TIFF block, so
  // png_bytes asks for it without the prefix.
  Bytes8 b;
  if (with_header) b = {'E', 'x', 'i', 'f', 0, 0};
  // Byte order mark and 42, the directory at offset 8, one entry: tag 0x0112, type 3 (short),
  // count 1, then the value padded to four bytes. Four zero bytes end the directory list, for 26
  // bytes in all.
  Bytes8 tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                 std::uint8_t(orientation), 0, 0, 0, 0, 0, 0, 0};
  b.insert(b.end(), tiff.begin(), tiff.end());
  return b;
}

// Inserts an APP1 Exif segment right after SOI.
inline Bytes8 with_exif(const Bytes8& jpeg, int orientation) {
  Bytes8 exif = exif_block(orientation);
  // The first two bytes are the SOI marker, so the input must be at least that long.
  Bytes8 out(jpeg.begin(), jpeg.begin() + 2);
  // The segment length counts its own two bytes but not the marker: 32 bytes of Exif data give 34,
  // stored high byte first as 00 22.
  std::size_t len = exif.size() + 2;
  out.insert(out.end(), {0xFF, 0xE1, std::uint8_t(len >> 8), std::uint8_t(len)});
  out.insert(out.end(), exif.begin(), exif.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// --- PNG variants ---------------------------------------------------------------

struct PngOptions {
  // The row packing in png_bytes covers 8 and 16 bits per channel, 1 bit for grey, and 2 or 8 bits
  // for palette images.
  int bit_depth = 8;
  int color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  int orientation = 0;  // eXIf chunk when set
  int level = 6;
  bool interlace = false;
};

// libpng calls this for each piece of output; the io pointer is the Bytes8 given to
// png_set_write_fn.
inline void png_append(png_structp png, png_bytep data, std::size_t n) {
  auto* out = static_cast<Bytes8*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// Writes `img` in the colour type and depth asked for (grey uses the red channel).
inline Bytes8 png_bytes(const Image& img, PngOptions o = {}) {
  Bytes8 out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, png_append, nullptr);
  png_set_IHDR(png, info, img.width, img.height, o.bit_depth, o.color_type,
               o.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, o.level);
  // A palette image must have its PLTE chunk set before png_write_info, as that call writes the
  // chunks that precede the pixel data.
  if (o.color_type == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    png_set_PLTE(png, info, palette, 4);
  }
  Bytes8 exif;
  if (o.orientation) {
    exif = exif_block(o.orientation, false);
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), exif.data());
  }
  png_write_info(png, info);
  const int channels = o.color_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : o.color_type == PNG_COLOR_TYPE_RGB ? 3
                     : o.color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
  const int bytes = o.bit_depth == 16 ? 2 : 1;
  // For Adam7 this returns 7, and libpng wants every full row again on each pass and picks out the
  // pixels it needs, so the loop below builds the same rows seven times.
  const int passes = o.interlace ? png_set_interlace_handling(png) : 1;
  std::vector<std::uint8_t> row(std::size_t(img.width) * channels * bytes + 8);
  for (int pass = 0; pass < passes; ++pass)
    for (std::uint32_t y = 0; y < img.height; ++y) {
      // The packed depths OR their bits into the row, so bits left from the previous row would
      // show through without this.
      std::fill(row.begin(), row.end(), 0);
      for (std::uint32_t x = 0; x < img.width; ++x) {
        const std::uint8_t* p = px(img, x, y);
        if (o.color_type == PNG_COLOR_TYPE_PALETTE) {
          // Palette images ignore the colours of img and cycle through the four entries along the
          // diagonals.
          unsigned idx = (x + y) % 4;
          // At 2 bits the leftmost pixel sits in the highest bits: x = 5 lands in byte 1, shifted
          // left by 4.
          if (o.bit_depth == 8) row[x] = std::uint8_t(idx);
          else if (o.bit_depth == 2) row[x / 4] |= std::uint8_t(idx << (6 - 2 * (x % 4)));
          continue;
        }
        if (o.bit_depth == 1) {  // grey 1-bit: red above half is white
          // The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1.
          if (p[0] >= 128) row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
          continue;
        }
        for (int c = 0; c < channels; ++c) {
          // With one or two channels, red stands for grey and the second channel takes the alpha,
          // which is byte 3 of the source pixel and not byte 1.
          std::uint8_t v = channels <= 2 ? (c == 0 ? p[0] : p[3]) : p[c];
          // Repeating the byte multiplies it by 257, so 255 becomes 65535 and the full range is
          // kept. Both halves are equal, so byte order does not matter.
          if (bytes == 2) row[(x * channels + c) * 2] = v, row[(x * channels + c) * 2 + 1] = v;
          else row[x * channels + c] = v;
        }
      }
      png_write_row(png, row.data());
    }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A PNG whose header claims a size but that carries `idat` of deflate data only.
inline Bytes8 png_header_only(std::uint32_t w, std::uint32_t h) {
  Image one = solid(1, 1, 0, 0, 0);
  // Starts from a valid 1x1 file and changes only the IHDR chunk, so the pixel data still covers a
  // single pixel whatever size is claimed.
  Bytes8 b = png_bytes(one);
  // IHDR data starts at 16: patch width and height (the CRC no longer matches;
  // libpng is told below to ignore that for this test file's IHDR).
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v >> 24), b[at + 1] = std::uint8_t(v >> 16), b[at + 2] = std::uint8_t(v >> 8), b[at + 3] = std::uint8_t(v);
  };
  put32(16, w);
  put32(20, h);
  // Recompute the IHDR CRC so the lie is well formed.
  std::uint32_t crc = 0xFFFFFFFFu;
  // A PNG chunk's CRC covers its type and data but not its length: four type bytes from 12 and
  // thirteen data bytes from 16, ending before 29, where the CRC is stored.
  for (std::size_t i = 12; i < 29; ++i) {
    crc ^= b[i];
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  put32(29, ~crc);
  return b;
}

// --- GIF ---------------------------------------------------------------------------

inline int gif_append(GifFileType* gif, const GifByteType* data, int n) {
  // UserData is the pointer given to EGifOpen. Returning n tells giflib that the whole piece was
  // taken; a smaller count means a write error.
  auto* out = static_cast<Bytes8*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// Two frames; the first is a 4-colour pattern with index 3 transparent.
inline Bytes8 gif_bytes(int w, int h, bool interlace = false) {
  Bytes8 out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, gif_append, &err);
  GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  // Selects GIF89a, the version that defines the graphics control extension written below.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, w, h, 2, 0, map);
  GraphicsControlBlock gcb{0, false, 0, 3};
  GifByteType ext[4];
  EGifGCBToExtension(&gcb, ext);
  // A graphics control extension applies to the image that follows it, so it has to come before
  // the first image descriptor. The second frame gets none and has no transparent index.
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  EGifPutImageDesc(gif, 0, 0, w, h, interlace, nullptr);
  std::vector<GifPixelType> line(static_cast<std::size_t>(w));
  // Fills the shared line with blocks two pixels wide that shift by one colour per row: x = 6, y =
  // 1 gives (3 + 1) % 4 = 0, red.
  auto row_of = [&](int y) {
    for (int x = 0; x < w; ++x) line[static_cast<std::size_t>(x)] = GifPixelType((x / 2 + y) % 4);
  };
  if (interlace) {
    // giflib writes lines in the order it gets them, so the interlaced order is made here. For h =
    // 8 the rows go out as 0, 4, 2, 6, 1, 3, 5, 7.
    static constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = start[pass]; y < h; y += step[pass]) row_of(y), EGifPutLine(gif, line.data(), w);
  } else {
    for (int y = 0; y < h; ++y) row_of(y), EGifPutLine(gif, line.data(), w);
  }
  // The second frame is solid index 0, so a decoder that returns it in place of the first shows
  // plain red.
  EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
  std::fill(line.begin(), line.end(), 0);
  for (int y = 0; y < h; ++y) EGifPutLine(gif, line.data(), w);
  GifFreeMapObject(map);
  // Closing writes the GIF trailer, so `out` is complete only after this call.
  EGifCloseFile(gif, &err);
  return out;
}

// --- TIFF ------------------------------------------------------------------------------

inline Bytes8 tiff_bytes(const Image& img, int orientation = 1, bool alpha = true, int bits = 8) {
  char name[] = "/tmp/pixmora-tiff-XXXXXX";
  // mkstemp creates the file and puts its unique name into `name`. The descriptor is closed at
  // once because TIFFOpen opens the file again by name.
  int fd = mkstemp(name);
  ::close(fd);
  TIFF* t = TIFFOpen(name, "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
  const int spp = alpha ? 4 : 3;
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // Only the tag is recorded; the rows are written unrotated, and turning them is left to the
  // reader.
  TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
  if (alpha) {
    // Marks the fourth sample as alpha that has not been multiplied into the colours, so a reader
    // should take the RGB values as they are.
    std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  // Sized in whole bytes per sample, so bits must be 8 or 16.
  std::vector<std::uint8_t> row(std::size_t(img.width) * spp * (bits / 8));
  for (std::uint32_t y = 0; y < img.height; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x)
      for (int c = 0; c < spp; ++c) {
        std::uint8_t v = px(img, x, y)[c];
        if (bits == 16) row[(x * spp + c) * 2] = v, row[(x * spp + c) * 2 + 1] = v;
        else row[x * spp + c] = v;
      }
    TIFFWriteScanline(t, row.data(), y, 0);
  }
  // The image directory is written on close, so the file can be read back only after this.
  TIFFClose(t);
  Bytes8 b = read_bytes(name);
  std::remove(name);
  return b;
}

// --- HEIF family ---------------------------------------------------------------------

inline heif_error heif_append(heif_context*, const void* data, size_t size, void* user) {
  // The user pointer is the last argument of heif_context_write, a Bytes8 here.
  auto* out = static_cast<Bytes8*>(user);
  out->insert(out->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// HEVC (HEIC) or AV1 (AVIF) with an optional recorded orientation; empty when
// this libheif has no encoder for it.
inline Bytes8 heif_bytes(const Image& img, heif_compression_format format = heif_compression_HEVC,
                         heif_orientation orientation = heif_orientation_normal, int quality = 90) {
  heif_init(nullptr);
  Bytes8 out;
  heif_context* ctx = heif_context_alloc();
  heif_encoder* enc = nullptr;
  if (heif_context_get_encoder_for_format(ctx, format, &enc).code != heif_error_Ok) {
    heif_context_free(ctx);
    return out;
  }
  heif_encoder_set_lossy_quality(enc, quality);
  heif_image* image = nullptr;
  heif_image_create(int(img.width), int(img.height), heif_colorspace_RGB, heif_chroma_interleaved_RGBA, &image);
  heif_image_add_plane(image, heif_channel_interleaved, int(img.width), int(img.height), 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  // The plane's stride may be larger than width * 4, so rows are copied one at a time, not as one
  // block.
  for (std::uint32_t y = 0; y < img.height; ++y)
    std::memcpy(plane + std::size_t(y) * stride, px(img, 0, y), std::size_t(img.width) * 4);
  heif_encoding_options* options = heif_encoding_options_alloc();
  // The orientation goes into the file as a property; the pixels handed to the encoder are not
  // turned.
  options->image_orientation = orientation;
  heif_context_encode_image(ctx, image, enc, options, nullptr);
  heif_encoding_options_free(options);
  heif_writer writer{1, heif_append};
  heif_context_write(ctx, &writer, &out);
  heif_image_release(image);
  heif_encoder_release(enc);
  heif_context_free(ctx);
  return out;
}

// --- OpenEXR ----------------------------------------------------------------------------

class ExrMemoryOut : public Imf::OStream {
 public:
  ExrMemoryOut() : Imf::OStream("memory") {}
  void write(const char c[], int n) override {
    // Grows only when the write runs past the end. After a seek back, as OpenEXR does to fill in
    // its offset table, existing bytes are overwritten in place and the size stays the same.
    if (pos_ + std::size_t(n) > data.size()) data.resize(pos_ + std::size_t(n));
    std::memcpy(data.data() + pos_, c, std::size_t(n));
    pos_ += std::size_t(n);
  }
  std::uint64_t tellp() override { return pos_; }
  // Moves the position without resizing; if a later write starts past the end, the resize there
  // fills the gap with zeros.
  void seekp(std::uint64_t p) override { pos_ = p; }
  Bytes8 data;

 private:
  std::uint64_t pos_ = 0;
};

inline Bytes8 exr_bytes(const Image& img) {
  ExrMemoryOut out;
  {
    // The inner scope matters: the file's destructor finishes the output, offset table included,
    // so `out` must be read after it has run.
    Imf::RgbaOutputFile file(out, Imf::Header(int(img.width), int(img.height)), Imf::WRITE_RGBA);
    std::vector<Imf::Rgba> pixels(img.pixels());
    // Bytes map straight to 0..1 with no gamma curve, so 255 is stored as 1.0.
    for (std::size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = Imf::Rgba(img.rgba[i * 4] / 255.0f, img.rgba[i * 4 + 1] / 255.0f, img.rgba[i * 4 + 2] / 255.0f,
                            img.rgba[i * 4 + 3] / 255.0f);
    // The strides count pixels, not bytes: 1 to the next column, the width to the next row.
    file.setFrameBuffer(pixels.data(), 1, img.width);
    file.writePixels(int(img.height));
  }
  return out.data;
}

// --- hand-written formats -------------------------------------------------------------

inline void le16(Bytes8& b, unsigned v) { b.push_back(std::uint8_t(v)), b.push_back(std::uint8_t(v >> 8)); }
// Low half first: 0x12345678 is stored as 78 56 34 12.
inline void le32(Bytes8& b, std::uint32_t v) { le16(b, v & 0xFFFF), le16(b, v >> 16); }
inline void be32(Bytes8& b, std::uint32_t v) {
  b.insert(b.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

// 24-bit bottom-up BMP.
inline Bytes8 bmp_bytes(const Image& img) {
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 and takes 16.
  const std::size_t stride = (std::size_t(img.width) * 3 + 3) / 4 * 4;
  Bytes8 b = {'B', 'M'};
  // 54 is the 14-byte file header plus the 40-byte info header, and also the offset of the pixels
  // given below.
  le32(b, std::uint32_t(54 + stride * img.height));
  le32(b, 0);
  le32(b, 54);
  le32(b, 40);
  le32(b, img.width);
  le32(b, img.height);
  le16(b, 1);
  le16(b, 24);
  // Zeros for compression, image size, both resolutions and both colour counts, which complete the
  // 40-byte header.
  for (int i = 0; i < 6; ++i) le32(b, 0);
  for (std::uint32_t r = 0; r < img.height; ++r) {
    // A positive height means the bottom row is stored first.
    const std::uint32_t y = img.height - 1 - r;
    for (std::uint32_t x = 0; x < img.width; ++x) b.insert(b.end(), {px(img, x, y)[2], px(img, x, y)[1], px(img, x, y)[0]});
    b.resize(b.size() + (stride - std::size_t(img.width) * 3), 0);
  }
  return b;
}

// An ICO holding one PNG entry.
inline Bytes8 ico_bytes(const Image& img) {
  Bytes8 png = png_bytes(img);
  Bytes8 b = {0, 0, 1, 0, 1, 0};
  // The size fields hold one byte each, and 0 stands for 256.
  b.push_back(std::uint8_t(img.width >= 256 ? 0 : img.width));
  b.push_back(std::uint8_t(img.height >= 256 ? 0 : img.height));
  b.insert(b.end(), {0, 0});
  le16(b, 1);
  le16(b, 32);
  le32(b, std::uint32_t(png.size()));
  // The PNG starts after the 6-byte header and the single 16-byte entry.
  le32(b, 22);
  b.insert(b.end(), png.begin(), png.end());
  return b;
}

// 32-bit top-left TGA, run-length coded when asked.
inline Bytes8 tga_bytes(const Image& img, bool rle) {
  // Image type 10 is run-length coded true colour, 2 is uncompressed.
  Bytes8 b = {0, 0, std::uint8_t(rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  le16(b, img.width);
  le16(b, img.height);
  b.push_back(32);
  b.push_back(0x28);  // top-left origin, 8 alpha bits
  for (std::size_t i = 0; i < img.pixels(); ++i) {
    // The low seven bits hold the count minus one and a clear top bit means raw, so no run packets
    // occur and the coded file is one byte per pixel larger.
    if (rle) b.push_back(0);  // a raw packet of one pixel
    const std::uint8_t* p = img.rgba.data() + i * 4;
    b.insert(b.end(), {p[2], p[1], p[0], p[3]});
  }
  return b;
}

inline Bytes8 ppm_bytes(const Image& img, bool sixteen = false) {
  // The # line makes a reader skip a comment between header fields.
  std::string head = "P6\n# made for a test\n" + std::to_string(img.width) + " " + std::to_string(img.height) +
                     (sixteen ? "\n65535\n" : "\n255\n");
  Bytes8 b(head.begin(), head.end());
  for (std::size_t i = 0; i < img.pixels(); ++i)
    for (int c = 0; c < 3; ++c) {
      b.push_back(img.rgba[i * 4 + c]);
      // 16-bit samples are big-endian; repeating the byte gives v * 257, so 200 becomes 51400 of
      // 65535.
      if (sixteen) b.push_back(img.rgba[i * 4 + c]);
    }
  return b;
}

inline Bytes8 pam_bytes(const Image& img) {
  std::string head = "P7\nWIDTH " + std::to_string(img.width) + "\nHEIGHT " + std::to_string(img.height) +
                     "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  Bytes8 b(head.begin(), head.end());
  // Four channels with a maximum of 255 match the layout of img.rgba, so the pixels are copied
  // unchanged.
  b.insert(b.end(), img.rgba.begin(), img.rgba.end());
  return b;
}

inline Bytes8 farbfeld_bytes(const Image& img) {
  Bytes8 b = {'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd'};
  be32(b, img.width);
  be32(b, img.height);
  // Farbfeld samples are 16 bits wide, so each byte is written twice, as in the 16-bit PPM.
  for (std::uint8_t v : img.rgba) b.push_back(v), b.push_back(v);
  return b;
}

inline Bytes8 qoi_bytes(const Image& img) {
  qoi_desc desc{img.width, img.height, 4, QOI_SRGB};
  int len = 0;
  void* data = qoi_encode(img.rgba.data(), &desc, &len);
  Bytes8 b(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + len);
  // qoi_encode allocates its result with malloc and leaves it to the caller to free.
  std::free(data);
  return b;
}

// Flat RGBE scanlines; values are the image's colours / 255 so they come back as they were.
inline Bytes8 hdr_bytes(const Image& img) {
  std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(img.height) + " +X " +
                     std::to_string(img.width) + "\n";
  Bytes8 b(head.begin(), head.end());
  for (std::size_t i = 0; i < img.pixels(); ++i) {
    float r = img.rgba[i * 4] / 255.0f, g = img.rgba[i * 4 + 1] / 255.0f, bl = img.rgba[i * 4 + 2] / 255.0f;
    float m = std::max({r, g, bl});
    // Black has no usable exponent and would divide by zero below; four zero bytes are its RGBE
    // form.
    if (m < 1e-32f) {
      b.insert(b.end(), {0, 0, 0, 0});
      continue;
    }
    int e;
    // Scales the largest channel into 128..255 with a shared exponent. For m = 1.0 frexp gives 0.5
    // and e = 1, so f = 128 and the pixel stores 128 with exponent byte 129, which reads back as
    // 128 / 128 = 1.
    float f = std::frexp(m, &e) * 256.0f / m;
    b.insert(b.end(), {std::uint8_t(r * f), std::uint8_t(g * f), std::uint8_t(bl * f), std::uint8_t(e + 128)});
  }
  return b;
}

// Uncompressed 32-bit BGRA DDS.
inline Bytes8 dds_bytes(const Image& img) {
  Bytes8 b = {'D', 'D', 'S', ' '};
  // The header size leaves out the four magic bytes, so the pixels start at 128.
  le32(b, 124);
  le32(b, 0x1007);
  le32(b, img.height);
  le32(b, img.width);
  le32(b, img.width * 4);
  for (int i = 0; i < 13; ++i) le32(b, 0);
  le32(b, 32);
  le32(b, 0x41);  // RGB with alpha
  le32(b, 0);
  le32(b, 32);
  // Masks for red, green, blue and alpha in a little-endian word. Blue is the low byte, which is
  // why the pixels below go out as B, G, R, A.
  le32(b, 0x00FF0000);
  le32(b, 0x0000FF00);
  le32(b, 0x000000FF);
  le32(b, 0xFF000000);
  le32(b, 0x1000);
  for (int i = 0; i < 4; ++i) le32(b, 0);
  for (std::size_t i = 0; i < img.pixels(); ++i) {
    const std::uint8_t* p = img.rgba.data() + i * 4;
    b.insert(b.end(), {p[2], p[1], p[0], p[3]});
  }
  return b;
}

}  // namespace pixmora::test

// The built-in decoders that stand on Debian's codec libraries: libpng,
// libjpeg-turbo, giflib, libwebp, libtiff and OpenEXR.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <ImfRgbaFile.h>
#include <ImfStdIO.h>

#include "imaging/decoders.hpp"
#include "imaging/memory_budget.hpp"

namespace pixmora::imaging::detail {

// Charges the lease before taking the memory; `extra` is for buffers a library allocates on its
// own, such as decode_jpeg's coefficients. False means the memory was not there. The pixels start
// as zero, which decode_gif relies on: whatever its frame leaves out stays transparent.
bool allocate(const DecodeOptions& o, Image& image, std::uint32_t w, std::uint32_t h, std::size_t extra) {
  if (o.lease) o.lease->grow(std::size_t(w) * h * 4 + extra);
  image.width = w;
  image.height = h;
  try {
    image.rgba.assign(std::size_t(w) * h * 4, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

namespace {

// --- PNG ---------------------------------------------------------------------

struct PngState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  Bytes data;
  std::size_t pos = 0;
  // Set before png_error so that the setjmp branch in decode_png knows which status to answer.
  bool too_large = false;
  Decoded result;
  // Kept in the state and not in a local of decode_png, because a longjmp runs no destructors; the
  // unique_ptr there frees it on either way out.
  std::vector<png_bytep> rows;
};

// libpng expects exactly n bytes or an error. png_error does not return: it ends in png_fail,
// which jumps back into decode_png.
void png_read_bytes(png_structp png, png_bytep out, std::size_t n) {
  auto* s = static_cast<PngState*>(png_get_io_ptr(png));
  // pos never passes the size, so the subtraction cannot wrap.
  if (n > s->data.size() - s->pos) png_error(png, "truncated");
  std::memcpy(out, s->data.data() + s->pos, n);
  s->pos += n;
}
// Whether the image data a PNG carries could inflate to the rows its header
// states: deflate makes at most about 1,032 bytes of one.
bool png_data_can_fill(Bytes b, std::uint64_t w, std::uint64_t h, int depth, int color) {
  constexpr std::uint64_t kMaxInflation = 1032;
  // Grey and palette images have one channel as stored; expansion to RGBA comes later and does not
  // count here.
  const int channels = color == PNG_COLOR_TYPE_RGB ? 3 : color == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                       : color == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 1;
  // Each row is rounded up to whole bytes: 10 pixels at 1 bit take 2. Filter bytes are left out,
  // which keeps the estimate on the low side.
  const std::uint64_t raw = (w * std::uint64_t(channels) * std::uint64_t(depth) + 7) / 8 * h;
  std::uint64_t data = 0;
  // Walks the chunks after the 8-byte signature. Each has 4 bytes of length, 4 of type, the data
  // and 4 of checksum, hence the 12.
  for (std::size_t at = 8; at + 12 <= b.size();) {
    const std::uint64_t len = std::uint64_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
    // A stated length may exceed what is there, so only the bytes that really follow are counted.
    if (std::memcmp(b.data() + at + 4, "IDAT", 4) == 0) data += std::min<std::uint64_t>(len, b.size() - at - 8);
    if (std::memcmp(b.data() + at + 4, "IEND", 4) == 0) break;
    at += 12 + std::min<std::uint64_t>(len, b.size());
  }
  // A 1000 × 1000 RGBA image at 8 bits needs 4,000,000 bytes, so at least 3,876 bytes of IDAT
  // data. The 64 gives tiny images some slack.
  return data * kMaxInflation + 64 >= raw;
}

// libpng requires that its error handler does not return, so this jumps to the setjmp in
// decode_png.
[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet(png_structp, png_const_charp) {}

}  // namespace

Decoded decode_png(Bytes bytes, const DecodeOptions& o) {
  // The state lives on the heap because locals changed between setjmp and longjmp have no defined
  // value afterwards. The pointer `s` is set before setjmp and never changes, so the error branch
  // can use it.
  auto state = std::make_unique<PngState>();
  PngState* s = state.get();
  s->data = bytes;
  s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, png_fail, png_quiet);
  if (!s->png) return fallback();
  s->info = png_create_info_struct(s->png);
  if (!s->info) {
    png_destroy_read_struct(&s->png, nullptr, nullptr);
    return fallback();
  }
  // libpng's failures and the png_error calls below all arrive here, so clean-up is written once.
  // Status depends on too_large alone.
  if (setjmp(png_jmpbuf(s->png))) {
    png_destroy_read_struct(&s->png, &s->info, nullptr);
    return s->too_large ? too_large() : fallback();
  }
  png_set_read_fn(s->png, s, png_read_bytes);
  // The size guard below decides; libpng's own default would refuse earlier.
  png_set_user_limits(s->png, 0x7fffffff, 0x7fffffff);
  png_read_info(s->png, s->info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, color = 0, interlace = 0;
  png_get_IHDR(s->png, s->info, &w, &h, &depth, &color, &interlace, nullptr, nullptr);
  if (!size_ok(o, w, h)) {
    s->too_large = true;
    png_error(s->png, "size");
  }
  // Comes before allocate, so a few bytes that state a huge size do not cost the memory for it.
  if (!png_data_can_fill(bytes, w, h, depth, color)) png_error(s->png, "data");
#ifdef PNG_eXIf_SUPPORTED
  png_uint_32 exif_len = 0;
  png_bytep exif = nullptr;
  // Only recorded here; decode_builtin turns the finished image.
  if (png_get_eXIf_1(s->png, s->info, &exif_len, &exif) && exif && exif_len)
    s->result.orientation = exif_orientation(Bytes(exif, exif_len));
#endif
  // The transforms from here on bring every colour type to 8-bit RGBA: palettes and low depths are
  // expanded, transparency entries become alpha, 16 bits are scaled to 8, grey is spread over
  // three channels and a missing alpha is filled with 255.
  png_set_expand(s->png);
  png_set_scale_16(s->png);
  png_set_gray_to_rgb(s->png);
  png_set_add_alpha(s->png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(s->png);
  // Has to follow the transforms, as it makes png_get_rowbytes report the layout after them.
  png_read_update_info(s->png, s->info);
  // The row pointers below assume four bytes a pixel; any other layout would write outside the
  // buffer.
  if (png_get_rowbytes(s->png, s->info) != std::size_t(w) * 4) png_error(s->png, "layout");
  if (!allocate(o, s->result.image, w, h)) {
    s->too_large = true;
    png_error(s->png, "memory");
  }
  s->rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) s->rows[y] = s->result.image.rgba.data() + std::size_t(y) * w * 4;
  // Handles the passes of interlaced files itself, which is why it needs all row pointers at once.
  // Chunks after the image data are not read.
  png_read_image(s->png, s->rows.data());
  png_destroy_read_struct(&s->png, &s->info, nullptr);
  s->result.status = Status::Ok;
  return std::move(s->result);
}

// --- JPEG --------------------------------------------------------------------

namespace {

// A progressive file with thousands of tiny scans costs a full pass each.
constexpr int kMaxJpegScans = 500;

// `pub` must stay the first member: libjpeg knows only a pointer to it, and jpeg_fail casts that
// pointer back to the whole struct.
struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  bool too_many_scans = false;
};

struct JpegState {
  jpeg_decompress_struct cinfo;
  JpegError err;
  jpeg_progress_mgr progress;
  Decoded result;
  std::vector<std::uint8_t> strip;
};

// libjpeg's error_exit must not return, so this jumps to the setjmp in decode_jpeg. Calling it
// directly ends a decode the same way.
[[noreturn]] void jpeg_fail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void jpeg_quiet(j_common_ptr) {}
void jpeg_quiet_level(j_common_ptr, int) {}
// libjpeg calls this progress hook again and again while it works, which makes it a place to stop
// a decode in the middle of a library call.
void jpeg_count_scans(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxJpegScans) {
    reinterpret_cast<JpegError*>(cinfo->err)->too_many_scans = true;
    jpeg_fail(cinfo);
  }
}

}  // namespace

Decoded decode_jpeg(Bytes bytes, const DecodeOptions& o) {
  // On the heap for the same reason as PngState. make_unique also zeroes the plain structs, so
  // jpeg_destroy_decompress finds no memory manager to free if jpeg_create_decompress itself
  // fails.
  auto state = std::make_unique<JpegState>();
  JpegState* s = state.get();
  s->cinfo.err = jpeg_std_error(&s->err.pub);
  // These must come after jpeg_std_error, which fills in all the handlers and would overwrite
  // them.
  s->err.pub.error_exit = jpeg_fail;
  s->err.pub.output_message = jpeg_quiet;
  s->err.pub.emit_message = jpeg_quiet_level;
  if (setjmp(s->err.jump)) {
    // libjpeg leaves the number of its last message here, which tells running out of memory from
    // damaged data.
    int code = s->err.pub.msg_code;
    jpeg_destroy_decompress(&s->cinfo);
    if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE) return too_large();
    return fallback();
  }
  jpeg_create_decompress(&s->cinfo);
  s->progress.progress_monitor = jpeg_count_scans;
  s->cinfo.progress = &s->progress;
  // The source reads straight from the caller's bytes, so they have to stay alive until the
  // decompressor is destroyed.
  jpeg_mem_src(&s->cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  // Has to precede jpeg_read_header, which otherwise skips the Exif segment. 0xFFFF covers the
  // longest segment possible.
  jpeg_save_markers(&s->cinfo, JPEG_APP0 + 1, 0xFFFF);
  if (jpeg_read_header(&s->cinfo, TRUE) != JPEG_HEADER_OK) jpeg_fail(reinterpret_cast<j_common_ptr>(&s->cinfo));
  const std::uint32_t w = s->cinfo.image_width, h = s->cinfo.image_height;
  if (!size_ok(o, w, h)) {
    jpeg_destroy_decompress(&s->cinfo);
    return too_large();
  }
  // XMP uses the same marker, so the Exif prefix decides, and the first match wins.
  for (jpeg_saved_marker_ptr m = s->cinfo.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      s->result.orientation = exif_orientation(Bytes(m->data, m->data_length));
      break;
    }
  // Huffman coding spends at least a bit on every 8 × 8 block a scan covers:
  // a file shorter than that states a size its data cannot fill.
  if (!s->cinfo.arith_code) {
    // The component with the fewest blocks sets the bar. An 8000 × 8000 image with colour halved
    // both ways has 500 × 500 blocks in a colour component, so 250,000 bits or 31,250 bytes are
    // the least it can take. Arithmetic coding can spend less than a bit a block and is left out.
    std::uint64_t fewest = ~std::uint64_t(0);
    for (int c = 0; c < s->cinfo.num_components; ++c)
      fewest = std::min<std::uint64_t>(fewest, std::uint64_t(s->cinfo.comp_info[c].width_in_blocks) *
                                                   s->cinfo.comp_info[c].height_in_blocks);
    if (std::uint64_t(bytes.size()) * 8 < fewest) {
      jpeg_destroy_decompress(&s->cinfo);
      return fallback();
    }
  }
  // libjpeg does not convert CMYK to RGB, so such files are read as CMYK and converted strip by
  // strip below.
  const bool cmyk = s->cinfo.jpeg_color_space == JCS_CMYK || s->cinfo.jpeg_color_space == JCS_YCCK;
  s->cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  const int orientation = s->result.orientation;
  const bool turned = orientation >= 5;
  // The largest DCT scale (n/8) that still covers what the caller needs.
  if (o.need) {
    // need() thinks in upright sizes while libjpeg scales the stored layout, so the sides are
    // swapped on the way in and back on the way out.
    auto [need_w, need_h] = o.need(turned ? h : w, turned ? w : h);
    if (turned) std::swap(need_w, need_h);
    // Counts up and stops at the first scale that covers both sides. For 4000 × 3000 and a need of
    // 1000 × 750, n = 1 gives 500 × 375 and n = 2 gives 1000 × 750. If none covers it, n = 8
    // stays, which is full size.
    for (unsigned n = 1; n <= 8; ++n) {
      s->cinfo.scale_num = n;
      s->cinfo.scale_denom = 8;
      jpeg_calc_output_dimensions(&s->cinfo);
      if (s->cinfo.output_width >= need_w && s->cinfo.output_height >= need_h) break;
    }
  }
  jpeg_calc_output_dimensions(&s->cinfo);
  const std::uint32_t ow = s->cinfo.output_width, oh = s->cinfo.output_height;
  const std::size_t out_bytes = std::size_t(ow) * oh * 4;  // at most the allowance after the guard
  // Progressive files keep every coefficient of the stored image until the end.
  std::size_t coefficients = 0;
  // A block has 64 coefficients of two bytes each. A 4000 × 3000 image with three full-size
  // components has 562,500 blocks, so 72,000,000 bytes, which allocate charges to the lease with
  // the pixels.
  if (s->cinfo.progressive_mode)
    for (int c = 0; c < s->cinfo.num_components; ++c)
      coefficients += std::size_t(s->cinfo.comp_info[c].width_in_blocks) * s->cinfo.comp_info[c].height_in_blocks *
                      DCTSIZE2 * sizeof(JCOEF);
  // Coefficient buffers share the allowance with the output.
  s->cinfo.mem->max_memory_to_use = static_cast<long>(std::max<std::size_t>(kAllowance - out_bytes, 1 << 20));
  // Upright output straight away: strips of rows go to their turned places.
  if (!allocate(o, s->result.image, turned ? oh : ow, turned ? ow : oh, coefficients)) {
    jpeg_destroy_decompress(&s->cinfo);
    return too_large();
  }
  // The full upright size, whatever scale was chosen; decode_builtin fills it in only when it is
  // still 0.
  s->result.stored_width = turned ? h : w;
  s->result.stored_height = turned ? w : h;
  jpeg_start_decompress(&s->cinfo);
  // The buffer was sized from the calculated dimensions, so decoding goes on only if libjpeg
  // settled on the same ones and on four channels.
  if (s->cinfo.output_width != ow || s->cinfo.output_height != oh || s->cinfo.output_components != 4)
    jpeg_fail(reinterpret_cast<j_common_ptr>(&s->cinfo));
  const std::uint32_t strip_rows = std::max<std::uint32_t>(1, s->cinfo.rec_outbuf_height) * 8;
  try {
    s->strip.resize(std::size_t(ow) * 4 * strip_rows);
  } catch (const std::bad_alloc&) {
    jpeg_destroy_decompress(&s->cinfo);
    return too_large();
  }
  // With nothing to turn or convert, libjpeg writes straight into the image and the strip goes
  // unused.
  const bool direct = orientation == 1 && !cmyk;
  std::uint8_t* out = s->result.image.rgba.data();
  while (s->cinfo.output_scanline < oh) {
    const std::uint32_t y0 = s->cinfo.output_scanline;
    // The last strip is shorter when the height is no multiple of strip_rows.
    const std::uint32_t want = std::min(strip_rows, oh - y0);
    std::uint8_t* base = direct ? out + std::size_t(y0) * ow * 4 : s->strip.data();
    std::uint32_t got = 0;
    // jpeg_read_scanlines may deliver fewer rows than asked for, so it is called until the strip
    // is full, with at most 64 row pointers each time.
    while (got < want) {
      JSAMPROW rows[64];
      const std::uint32_t n = std::min<std::uint32_t>(want - got, 64);
      for (std::uint32_t i = 0; i < n; ++i) rows[i] = base + std::size_t(got + i) * ow * 4;
      const JDIMENSION read = jpeg_read_scanlines(&s->cinfo, rows, n);
      // No rows at all would keep this loop running forever.
      if (read == 0) jpeg_fail(reinterpret_cast<j_common_ptr>(&s->cinfo));
      got += read;
    }
    if (cmyk) {
      // Adobe's files store CMYK inverted.
      const bool inverted = s->cinfo.saw_Adobe_marker;
      for (std::size_t i = 0; i < std::size_t(got) * ow * 4; i += 4) {
        unsigned c = base[i], m = base[i + 1], y = base[i + 2], k = base[i + 3];
        // From here on 255 means no ink in either case, so each colour is simply scaled by k: c =
        // 255 with k = 128 gives 32767 / 255 = 128.
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        base[i] = static_cast<std::uint8_t>((c * k + 127) / 255);
        base[i + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        base[i + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
        // Replaces k, which sat in the alpha position.
        base[i + 3] = 255;
      }
    }
    if (!direct) place_rows(base, y0, got, ow, oh, orientation, out);
  }
  // place_rows has already put the rows upright; leaving the old value would make decode_builtin
  // turn the image a second time.
  s->result.orientation = 1;
  // No jpeg_finish_decompress: trailing damage after the last row must not cost the image.
  jpeg_destroy_decompress(&s->cinfo);
  s->result.status = Status::Ok;
  return std::move(s->result);
}

// --- GIF (first frame) ---------------------------------------------------------

namespace {

struct GifSource {
  Bytes data;
  std::size_t pos = 0;
};

// A short count is how giflib learns that the data has ended. A negative request counts as 0.
int gif_read(GifFileType* gif, GifByteType* out, int n) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  std::size_t k = std::min<std::size_t>(n < 0 ? 0 : std::size_t(n), src->data.size() - src->pos);
  std::memcpy(out, src->data.data() + src->pos, k);
  src->pos += k;
  return static_cast<int>(k);
}

struct GifCloser {
  void operator()(GifFileType* g) const {
    int e;
    DGifCloseFile(g, &e);
  }
};

}  // namespace

Decoded decode_gif(Bytes bytes, const DecodeOptions& o) {
  // Declared before `gif`, so it outlives it: giflib reads through this pointer.
  GifSource src{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&src, gif_read, &error));
  if (!gif) return fallback();
  int transparent = -1;
  // Goes through the records until the first image, which is decoded and returned. Reaching the
  // end of the file before that means there is nothing to show.
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return fallback();
    if (type == TERMINATE_RECORD_TYPE) return fallback();
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) return fallback();
      // ext[0] is the length of the block, bit 0 of ext[1] says whether a transparent colour
      // exists, and ext[4] is its index. -1 matches no pixel.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) transparent = (ext[1] & 1) ? ext[4] : -1;
      // The remaining sub-blocks must be read to the end, or the next record type would be taken
      // from the middle of the extension.
      while (ext) {
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return fallback();
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return fallback();
    const GifImageDesc& desc = gif->Image;
    // The frame's own colour table goes before the one shared by the file.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || !map->Colors || desc.Width <= 0 || desc.Height <= 0) return fallback();
    std::uint32_t cw = gif->SWidth > 0 ? gif->SWidth : desc.Width;
    std::uint32_t ch = gif->SHeight > 0 ? gif->SHeight : desc.Height;
    // Both sizes are checked because the canvas sets the image and the frame sets the line buffer,
    // and neither has to fit inside the other.
    if (!size_ok(o, cw, ch) || !size_ok(o, desc.Width, desc.Height)) return too_large();
    Decoded d;
    if (!allocate(o, d.image, cw, ch)) return too_large();
    std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
    // Draws the decoded line at the frame's offset and clips whatever lies outside the canvas.
    // Transparent pixels and indices beyond the table leave the canvas as it was, which is
    // transparent.
    auto put_row = [&](int row) {
      long y = long(desc.Top) + row;
      if (y < 0 || y >= long(ch)) return;
      std::uint8_t* out = d.image.rgba.data() + std::size_t(y) * cw * 4;
      for (int i = 0; i < desc.Width; ++i) {
        long x = long(desc.Left) + i;
        if (x < 0 || x >= long(cw)) continue;
        int idx = line[static_cast<std::size_t>(i)];
        if (idx == transparent || idx >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[idx];
        std::uint8_t* p = out + std::size_t(x) * 4;
        p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue, p[3] = 255;
      }
    };
    if (desc.Interlace) {
      // Interlaced lines come in four passes. With a height of 10 they are rows 0 and 8, then 4,
      // then 2 and 6, then 1, 3, 5, 7 and 9.
      static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int row = kStart[pass]; row < desc.Height; row += kStep[pass]) {
          if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) return fallback();
          put_row(row);
        }
    } else {
      for (int row = 0; row < desc.Height; ++row) {
        if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) return fallback();
        put_row(row);
      }
    }
    d.status = Status::Ok;
    return d;
  }
}

// --- WebP ----------------------------------------------------------------------

Decoded decode_webp(Bytes bytes, const DecodeOptions& o) {
  WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&data), WebPDemuxDelete);
  if (!demux) return fallback();
  const std::uint32_t w = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
  const std::uint32_t h = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  const std::uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
  if (!size_ok(o, w, h)) return too_large();
  Decoded d;
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) {
    // The span points into the chunk, so it is read before the iterator is released.
    d.orientation = exif_orientation(Bytes(chunk.chunk.bytes, chunk.chunk.size));
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  const std::size_t out_bytes = std::size_t(w) * h * 4;
  if (flags & ANIMATION_FLAG) {
    // The animation decoder keeps two canvases of its own besides ours.
    if (out_bytes > kAllowance / 3) return too_large();
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return fallback();
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> anim(WebPAnimDecoderNew(&data, &options),
                                                                      WebPAnimDecoderDelete);
    if (!anim) return fallback();
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    // One call gives the first frame already composed on the full canvas, which is all that is
    // kept.
    if (!WebPAnimDecoderGetNext(anim.get(), &frame, &timestamp) || !frame) return fallback();
    if (!allocate(o, d.image, w, h)) return too_large();
    // The frame belongs to the decoder and goes away with it, hence the copy.
    std::memcpy(d.image.rgba.data(), frame, out_bytes);
  } else {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return fallback();
    // The buffer and stride come from the canvas size, so a still image has to match it exactly.
    if (std::uint32_t(features.width) != w || std::uint32_t(features.height) != h) return fallback();
    if (!allocate(o, d.image, w, h)) return too_large();
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), d.image.rgba.data(), out_bytes, static_cast<int>(w * 4)))
      return fallback();
  }
  d.status = Status::Ok;
  return d;
}

// --- TIFF (first directory) ------------------------------------------------------

namespace {

struct TiffSource {
  Bytes data;
  toff_t pos = 0;
};

tmsize_t tiff_read(thandle_t h, void* buf, tmsize_t n) {
  auto* s = static_cast<TiffSource*>(h);
  // Seeking beyond the end is allowed, and reading there gives 0 bytes.
  if (n <= 0 || s->pos >= s->data.size()) return 0;
  std::size_t k = std::min<std::size_t>(std::size_t(n), s->data.size() - s->pos);
  std::memcpy(buf, s->data.data() + s->pos, k);
  s->pos += k;
  return static_cast<tmsize_t>(k);
}
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<TiffSource*>(h);
  toff_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->data.size() : 0;
  // Tested before the addition, which would otherwise wrap round to a small position.
  if (off > ~toff_t(0) - base) return ~toff_t(0);
  s->pos = base + off;
  return s->pos;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffSource*>(h)->data.size(); }
// Offers libtiff the bytes directly, without copies through tiff_read. They still belong to the
// caller, so tiff_unmap has nothing to free; the file is opened for reading only.
int tiff_map(thandle_t h, void** base, toff_t* size) {
  auto* s = static_cast<TiffSource*>(h);
  *base = const_cast<std::uint8_t*>(s->data.data());
  *size = s->data.size();
  return 1;
}
void tiff_unmap(thandle_t, void*, toff_t) {}
// Returning 1 tells libtiff that the message is dealt with, so nothing is printed.
int tiff_quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

Decoded decode_tiff(Bytes bytes, const DecodeOptions& o) {
  TiffSource src{bytes};
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
  if (!options) return fallback();
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kAllowance));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_quiet, nullptr);
  std::unique_ptr<TIFF, void (*)(TIFF*)> tif(
      TIFFClientOpenExt("memory", "r", &src, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map,
                        tiff_unmap, options.get()),
      TIFFClose);
  if (!tif) return fallback();
  std::uint32_t w = 0, h = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h))
    return fallback();
  if (!size_ok(o, w, h)) return too_large();
  Decoded d;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
  d.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
  char message[1024] = {0};
  if (!TIFFRGBAImageOK(tif.get(), message)) return fallback();
  TIFFRGBAImage img;
  // The 0 asks libtiff to carry on after an error in a strip or tile instead of stopping at the
  // first one.
  if (!TIFFRGBAImageBegin(&img, tif.get(), 0, message)) return fallback();
  // Rows as stored; the recorded orientation is applied like EXIF's afterwards.
  img.req_orientation = ORIENTATION_TOPLEFT;
  // With both orientations the same, libtiff flips nothing; decode_builtin does the turning from
  // d.orientation.
  img.orientation = ORIENTATION_TOPLEFT;
  if (img.width != w || img.height != h || !allocate(o, d.image, w, h)) {
    TIFFRGBAImageEnd(&img);
    return img.width != w || img.height != h ? fallback() : too_large();
  }
  // libtiff packs each pixel into a 32-bit word with red in the lowest byte, which on a
  // little-endian machine lies in memory as R, G, B, A.
  int ok = TIFFRGBAImageGet(&img, reinterpret_cast<std::uint32_t*>(d.image.rgba.data()), w, h);
  const bool alpha = img.alpha != 0;
  TIFFRGBAImageEnd(&img);
  if (!ok) return fallback();
  // libtiff hands alpha out premultiplied (it associates unassociated alpha).
  if (alpha) unpremultiply(d.image);
  d.status = Status::Ok;
  return d;
}

// --- OpenEXR -----------------------------------------------------------------------

namespace {

// Values outside 0 to 1 are clamped and the rest rounded to the nearest: 0.5 gives 128.
std::uint8_t unit_to_byte(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return 255;
  return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

}  // namespace

Decoded decode_exr(Bytes bytes, const DecodeOptions& o) {
  try {
    // OpenEXR's own string stream: a stream class of ours would need the library's
    // type information at start, and the library is only loaded once an EXR comes.
    Imf::StdISStream stream;
    stream.str(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    Imf::RgbaInputFile file(stream, 1);
    const Imath::Box2i dw = file.dataWindow();
    // The data window includes its last row and column, so 0 to 99 is 100 pixels. The sums are
    // done in 64 bits because the corners may lie anywhere in the int range.
    const std::int64_t w = std::int64_t(dw.max.x) - dw.min.x + 1, h = std::int64_t(dw.max.y) - dw.min.y + 1;
    if (w <= 0 || h <= 0 || !size_ok(o, std::uint64_t(w), std::uint64_t(h))) return too_large();
    const std::size_t n = std::size_t(w) * std::size_t(h);
    // The half-float pixels and the finished bytes exist at the same time, so both count towards
    // the allowance.
    if (n * (sizeof(Imf::Rgba) + 4) > kAllowance) return too_large();
    std::vector<Imf::Rgba> pixels(n);
    // OpenEXR addresses pixels by their absolute position, so the base is shifted back until the
    // window's first corner falls on pixels[0]. With a corner at (10, 5) and w = 100 the shift is
    // 10 + 500.
    file.setFrameBuffer(pixels.data() - dw.min.x - std::int64_t(dw.min.y) * w, 1, std::size_t(w));
    file.readPixels(dw.min.y, dw.max.y);
    Decoded d;
    if (!allocate(o, d.image, std::uint32_t(w), std::uint32_t(h))) return too_large();
    std::uint8_t* out = d.image.rgba.data();
    for (std::size_t i = 0; i < n; ++i) {
      out[i * 4] = unit_to_byte(pixels[i].r);
      out[i * 4 + 1] = unit_to_byte(pixels[i].g);
      out[i * 4 + 2] = unit_to_byte(pixels[i].b);
      out[i * 4 + 3] = unit_to_byte(pixels[i].a);
    }
    d.status = Status::Ok;
    return d;
  } catch (const std::bad_alloc&) {
    return too_large();
  } catch (...) {
    // OpenEXR reports damaged files by throwing; here that becomes a Fallback like in the other
    // decoders.
    return fallback();
  }
}

}  // namespace pixmora::imaging::detail

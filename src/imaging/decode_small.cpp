// Small readers for the raster formats without a Debian decoding library
// of their own (QOI uses the reference header): BMP, ICO, TGA, the PNM
// family, Farbfeld, Radiance HDR and uncompressed or BC1-3 DDS. Every read
// is bounds-checked; sizes pass the guard before a pixel buffer exists.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

#include "imaging/decoders.hpp"

namespace pixmora::imaging::detail {

namespace {

// The accessors take absolute offsets into `b` and check nothing, so a caller must first prove the
// range with has(). `pos` matters to has() alone, which is why the decoders below build a
// temporary Reader{b, p} to ask whether n bytes remain from p.
struct Reader {
  Bytes b;
  std::size_t pos = 0;
  // Subtracting after the pos test keeps a huge n from wrapping, which pos + n could do.
  bool has(std::size_t n) const { return pos <= b.size() && b.size() - pos >= n; }
  std::uint8_t u8(std::size_t at) const { return b[at]; }
  std::uint16_t le16(std::size_t at) const { return std::uint16_t(b[at] | b[at + 1] << 8); }
  std::uint32_t le32(std::size_t at) const {
    // The top byte is widened to unsigned before its shift; as a promoted int, a value of 128 or
    // more would reach the sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
  }
  std::uint32_t be32(std::size_t at) const {
    return std::uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
  }
};

// Expands a masked channel of `bits` width to 8 bits.
std::uint8_t scale_bits(std::uint32_t v, int bits) {
  if (bits <= 0) return 0;
  // Wide channels keep their top eight bits, so a 10-bit 1023 becomes 1023 >> 2 = 255.
  if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
  std::uint32_t max = (1u << bits) - 1;
  // Adding half of max rounds to nearest. A 5-bit 16 gives (4080 + 15) / 31 = 132, and 31 gives
  // 255, so full scale stays full scale.
  return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
}

// Splits a channel mask into the position of its lowest set bit and the length of the unbroken run
// of ones from there. 0x03E0 gives shift 5 and bits 5. A zero mask stands for an absent channel,
// and callers test `mask` to choose opaque alpha instead of the 0 that get() returns.
struct Mask {
  std::uint32_t mask = 0;
  int shift = 0, bits = 0;
  explicit Mask(std::uint32_t m = 0) : mask(m) {
    // Without this return the search for the lowest set bit would find none and shift past the
    // width of the type.
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) ++bits;
  }
  std::uint8_t get(std::uint32_t v) const { return mask ? scale_bits((v & mask) >> shift, bits) : 0; }
};

// --- BMP / DIB ---------------------------------------------------------------

// A DIB (BMP without its file header, or an ICO entry). `pixels_at` is where
// the pixel array starts inside `b` (0 = right after the palette).
Decoded decode_dib(Bytes b, std::size_t pixels_at, bool ico, const DecodeOptions& o) {
  Reader r{b};
  if (!r.has(12)) return fallback();
  const std::uint32_t header = r.le32(0);
  std::int64_t width, height;
  unsigned bpp, compression = 0, colors_used = 0;
  std::size_t palette_entry = 4;
  // The 12-byte header has 16-bit sides, no compression field and three-byte palette entries, so
  // the defaults above stand for what it lacks.
  if (header == 12) {
    width = r.le16(4);
    height = std::int16_t(r.le16(6));
    bpp = r.le16(10);
    palette_entry = 3;
  } else if (header >= 40 && r.has(header) && header <= 256) {
    // Sides are read as signed 32-bit values but held in 64 bits, so negating the most negative
    // height below cannot overflow.
    width = std::int32_t(r.le32(4));
    height = std::int32_t(r.le32(8));
    bpp = r.le16(14);
    compression = r.le32(16);
    colors_used = r.le32(32);
  } else {
    return fallback();
  }
  // An ICO entry stores the height of both bitmaps together: 64 for a 32-pixel icon. A stored
  // height of 1 halves to 0 and is refused below.
  if (ico) height /= 2;  // the colour image above its AND mask
  // A negative height marks rows stored from the top; a positive one means the first stored row is
  // the bottom of the picture.
  const bool top_down = height < 0;
  if (top_down) height = -height;
  if (width <= 0 || height <= 0) return too_large();  // a zero side: the guard's failure on this path
  // The guard sees the full 64-bit values before they are narrowed to 32 bits on the next line.
  if (!size_ok(o, std::uint64_t(width), std::uint64_t(height))) return too_large();
  const std::uint32_t w = std::uint32_t(width), h = std::uint32_t(height);

  Mask rm, gm, bm, am;
  std::size_t after_header = header;
  if (compression == 3 || compression == 6) {  // BI_BITFIELDS, BI_ALPHABITFIELDS
    if (bpp != 16 && bpp != 32) return fallback();
    const std::size_t masks_at = 40;  // right after the 40-byte header, also inside longer ones
    unsigned n = compression == 6 ? 4 : 3;
    if (!r.has(masks_at + n * 4)) return fallback();
    rm = Mask(r.le32(masks_at));
    gm = Mask(r.le32(masks_at + 4));
    bm = Mask(r.le32(masks_at + 8));
    // Three-mask files carry alpha only when the header is long enough to contain a fourth mask,
    // at offsets 52 to 55. A shorter header leaves `am` empty, and pixels then come out opaque.
    if (n == 4 || header >= 56) am = Mask(r.has(masks_at + 16) ? r.le32(masks_at + 12) : 0);
    // With a 40-byte header the masks sit between header and palette, so the data start moves by
    // 12 or 16 bytes. Longer headers already count them in their own size.
    if (header == 40) after_header += n * 4;
  } else if (compression == 0) {
    // Uncompressed 16-bit pixels carry no masks of their own and use five bits per channel, with
    // the top bit ignored.
    if (bpp == 16) rm = Mask(0x7C00), gm = Mask(0x03E0), bm = Mask(0x001F);
    if (bpp == 32) {
      rm = Mask(0x00FF0000), gm = Mask(0x0000FF00), bm = Mask(0x000000FF);
      // The fourth byte is taken as alpha for icons only; in a plain 32-bit BMP without masks it
      // is ignored and the pixel is opaque.
      if (ico) am = Mask(0xFF000000);
    }
  } else if (!((compression == 1 && bpp == 8) || (compression == 2 && bpp == 4))) {
    return fallback();
  }
  if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return fallback();

  std::vector<std::array<std::uint8_t, 3>> palette;
  if (bpp <= 8) {
    // A zero count means the full table for the depth, 16 entries for 4 bits. Larger counts are
    // cut to 256, the most an 8-bit index can reach.
    std::size_t n = colors_used ? colors_used : (1u << bpp);
    if (n > 256) n = 256;
    if (!r.has(after_header + n * palette_entry)) return fallback();
    palette.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t at = after_header + i * palette_entry;
      // Entries are stored blue, green, red; a fourth byte, where present, is skipped.
      palette[i] = {b[at + 2], b[at + 1], b[at]};
    }
    after_header += n * palette_entry;
  }
  // decode_bmp passes at least 12 here, so 0 is free to mean that the pixels follow the palette,
  // as decode_ico asks.
  std::size_t data_at = pixels_at ? pixels_at : after_header;
  if (data_at > b.size()) return fallback();

  Decoded d;
  if (!allocate(o, d.image, w, h)) return too_large();
  // Takes `row` in file order and does the vertical flip, so the decoding loops need not know the
  // orientation. With h = 4 and bottom-up rows, row 0 lands on y = 3. Callers must keep x and row
  // inside the image, since nothing is checked here.
  auto put = [&](std::uint32_t x, std::uint32_t row, std::uint8_t cr, std::uint8_t cg, std::uint8_t cb,
                 std::uint8_t ca) {
    std::uint32_t y = top_down ? row : h - 1 - row;
    std::uint8_t* p = d.image.rgba.data() + (std::size_t(y) * w + x) * 4;
    p[0] = cr, p[1] = cg, p[2] = cb, p[3] = ca;
  };
  auto pal = [&](unsigned idx, std::uint32_t x, std::uint32_t row) {
    // A short palette can leave indexes without an entry; those pixels become opaque black instead
    // of reading past the table.
    if (idx < palette.size()) put(x, row, palette[idx][0], palette[idx][1], palette[idx][2], 255);
    else put(x, row, 0, 0, 0, 255);
  };

  if (compression == 1 || compression == 2) {
    // Run-length coded rows; pixels a damaged stream never reaches stay transparent.
    std::size_t p = data_at;
    std::uint32_t x = 0, row = 0;
    // Each command takes two bytes, and the row test also ends the loop after a jump beyond the
    // last row.
    while (row < h && p + 1 < b.size()) {
      unsigned count = b[p], value = b[p + 1];
      p += 2;
      if (count) {
        // Runs are clipped at the right edge and do not wrap; a new row starts only through an
        // end-of-line or a jump command. For 4-bit data the two nibbles of the value alternate,
        // high one first: count 3 with 0x12 draws 1, 2, 1.
        for (unsigned i = 0; i < count && x < w; ++i, ++x)
          pal(compression == 1 ? value : (i & 1 ? value & 15 : value >> 4), x, row);
      } else if (value == 0) {
        x = 0, ++row;
      } else if (value == 1) {
        break;
      } else if (value == 2) {
        if (p + 1 >= b.size()) break;
        // A jump moves right and forward in file rows, leaving the pixels between untouched. It
        // may put x past the edge, in which case the x < w tests drop what follows until the row
        // ends.
        x += b[p], row += b[p + 1];
        p += 2;
      } else {
        // Literal pixels: `value` counts pixels, not bytes, so 4-bit data needs half as many,
        // rounded up. Five pixels take 3 bytes.
        std::size_t bytes = compression == 1 ? value : (value + 1) / 2;
        if (p + bytes > b.size()) break;
        for (unsigned i = 0; i < value && x < w; ++i, ++x)
          pal(compression == 1 ? b[p + i] : (i & 1 ? b[p + i / 2] & 15 : b[p + i / 2] >> 4), x, row);
        // Literal data is padded to an even length, so those 3 bytes move p by 4. The full length
        // is skipped even when drawing was clipped, which keeps p on a command boundary.
        p += (bytes + 1) & ~std::size_t(1);
      }
    }
  } else {
    // Rows are padded to four bytes. Ten pixels at 24 bits need 30 bytes and get (240 + 31) / 32 *
    // 4 = 32.
    const std::size_t stride = ((std::size_t(w) * bpp + 31) / 32) * 4;
    if (b.size() - data_at < stride * h) {
      // A short pixel array: BMP files in the wild end early; a damaged one falls back.
      return fallback();
    }
    bool any_alpha = false;
    for (std::uint32_t row = 0; row < h; ++row) {
      const std::uint8_t* s = b.data() + data_at + stride * row;
      for (std::uint32_t x = 0; x < w; ++x) {
        switch (bpp) {
          case 1: pal((s[x / 8] >> (7 - x % 8)) & 1, x, row); break;
          case 2: pal((s[x / 4] >> (6 - 2 * (x % 4))) & 3, x, row); break;
          case 4: pal(x & 1 ? s[x / 2] & 15 : s[x / 2] >> 4, x, row); break;
          case 8: pal(s[x], x, row); break;
          case 24: put(x, row, s[x * 3 + 2], s[x * 3 + 1], s[x * 3], 255); break;
          case 16: {
            std::uint32_t v = s[x * 2] | s[x * 2 + 1] << 8;
            put(x, row, rm.get(v), gm.get(v), bm.get(v), am.mask ? am.get(v) : 255);
            break;
          }
          default: {
            std::uint32_t v = s[x * 4] | s[x * 4 + 1] << 8 | s[x * 4 + 2] << 16 | std::uint32_t(s[x * 4 + 3]) << 24;
            std::uint8_t a = am.mask ? am.get(v) : 255;
            // Records whether some pixel has non-zero alpha; the fix-ups after the loop need this
            // for the whole image before they can tell real alpha from an unused channel.
            any_alpha |= a != 0;
            put(x, row, rm.get(v), gm.get(v), bm.get(v), a);
          }
        }
      }
    }
    // An alpha mask that is zero everywhere means the writer left it unused.
    if (am.mask && !any_alpha && !ico)
      for (std::size_t i = 3; i < d.image.rgba.size(); i += 4) d.image.rgba[i] = 255;
    if (ico) {
      // The AND mask follows the colour rows: 1 marks a transparent pixel.
      const std::size_t mask_stride = ((std::size_t(w) + 31) / 32) * 4;
      const std::size_t mask_at = data_at + stride * h;
      // Real alpha in a 32-bit icon wins over the AND mask. In the other cases the mask sets alpha
      // to 0 or 255. If it is cut off, a 32-bit icon, whose alpha is zero throughout, is made
      // opaque, while lower depths keep the alpha written with their pixels.
      if (bpp != 32 || !any_alpha) {
        if (mask_at <= b.size() && b.size() - mask_at >= mask_stride * h) {
          for (std::uint32_t row = 0; row < h; ++row) {
            const std::uint8_t* m = b.data() + mask_at + mask_stride * row;
            // Mask rows run in the same direction as the colour rows and need the same flip, done
            // by hand because put() would overwrite the colours.
            std::uint32_t y = top_down ? row : h - 1 - row;
            for (std::uint32_t x = 0; x < w; ++x)
              d.image.rgba[(std::size_t(y) * w + x) * 4 + 3] = (m[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
          }
        } else if (bpp == 32) {
          for (std::size_t i = 3; i < d.image.rgba.size(); i += 4) d.image.rgba[i] = 255;
        }
      }
    }
  }
  d.status = Status::Ok;
  return d;
}

}  // namespace

Decoded decode_bmp(Bytes b, const DecodeOptions& o) {
  // 14 bytes of file header plus the smallest DIB header, 12 bytes. This also covers the offset
  // read below.
  if (b.size() < 14 + 12) return fallback();
  Reader r{b};
  std::uint32_t offset = r.le32(10);
  if (offset < 14 + 12 || offset > b.size()) return fallback();
  // Offsets inside the DIB are relative to its start.
  return decode_dib(b.subspan(14), offset - 14, false, o);
}

// --- ICO ---------------------------------------------------------------------------

Decoded decode_ico(Bytes b, const DecodeOptions& o) {
  Reader r{b};
  if (!r.has(6)) return fallback();
  unsigned count = r.le16(4);
  if (count == 0 || !r.has(6 + std::size_t(count) * 16)) return fallback();
  // The entry with the most pixels, then the deepest colour.
  std::size_t best = count;
  std::uint64_t best_score = 0;
  for (unsigned i = 0; i < count; ++i) {
    std::size_t e = 6 + std::size_t(i) * 16;
    // A side is stored in one byte, with 0 standing for 256.
    std::uint64_t w = b[e] ? b[e] : 256, h = b[e + 1] ? b[e + 1] : 256;
    // Depth fills the low eight bits and is capped at 255, so it can break a tie in area but not
    // outweigh one. 48x48 at 8 bits scores 2304 * 256 + 8 = 589832 and beats 32x32 at 32 bits with
    // 262176.
    std::uint64_t score = (w * h) << 8 | std::min<unsigned>(r.le16(e + 6), 255);
    // `best == count` means nothing is chosen yet; the strict comparison keeps the first of equal
    // entries. If the chosen entry fails to decode, the others are not tried.
    if (best == count || score > best_score) best = i, best_score = score;
  }
  std::size_t e = 6 + best * 16;
  std::uint32_t size = r.le32(e + 8), offset = r.le32(e + 12);
  // Comparing size with the space left after offset avoids adding two 32-bit values that could
  // wrap.
  if (offset > b.size() || size > b.size() - offset || size < 12) return fallback();
  Bytes entry = b.subspan(offset, size);
  if (entry.size() >= 8 && std::memcmp(entry.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return decode_png(entry, o);
  return decode_dib(entry, 0, true, o);
}

// --- TGA -----------------------------------------------------------------------------

Decoded decode_tga(Bytes b, const DecodeOptions& o) {
  Reader r{b};
  if (!r.has(18)) return fallback();
  const unsigned id_len = b[0], cmap_type = b[1], type = b[2];
  const unsigned cmap_first = r.le16(3), cmap_len = r.le16(5), cmap_depth = b[7];
  const std::uint32_t w = r.le16(12), h = r.le16(14);
  const unsigned depth = b[16], desc = b[17];
  const bool rle = type >= 9;
  // Run-length types are the plain ones plus 8, so type 10 becomes base 2. Base 1 is
  // colour-mapped, 2 true colour and 3 grey.
  const unsigned base = rle ? type - 8 : type;
  if (base < 1 || base > 3 || cmap_type > 1) return fallback();
  if (!size_ok(o, w, h)) return too_large();
  std::size_t p = 18 + id_len;
  std::vector<std::array<std::uint8_t, 4>> cmap;
  // Reads one stored colour, either from the map or straight from the pixels. The caller must have
  // checked the bytes. Alpha is honoured only if the low four bits of `desc` declare attribute
  // bits; otherwise the result is opaque.
  auto read_color = [&](std::size_t at, unsigned bits, std::array<std::uint8_t, 4>& c) {
    switch (bits) {
      case 15:
      case 16: {
        unsigned v = b[at] | b[at + 1] << 8;
        c = {scale_bits((v >> 10) & 31, 5), scale_bits((v >> 5) & 31, 5), scale_bits(v & 31, 5), 255};
        if (bits == 16 && (desc & 15) && !(v & 0x8000)) c[3] = 0;
        break;
      }
      case 24: c = {b[at + 2], b[at + 1], b[at], 255}; break;
      case 32: c = {b[at + 2], b[at + 1], b[at], (desc & 15) ? b[at + 3] : std::uint8_t(255)}; break;
      default: c = {b[at], b[at], b[at], 255};
    }
  };
  // The map is parsed whatever the image type, because the pixel data starts behind it and p has
  // to move past it.
  if (cmap_type == 1) {
    // Rounds up to whole bytes, so a 15-bit entry takes two.
    unsigned bytes = (cmap_depth + 7) / 8;
    if (cmap_depth != 15 && cmap_depth != 16 && cmap_depth != 24 && cmap_depth != 32) return fallback();
    if (!Reader{b, p}.has(std::size_t(cmap_len) * bytes)) return fallback();
    cmap.resize(cmap_len);
    for (unsigned i = 0; i < cmap_len; ++i) read_color(p + i * bytes, cmap_depth, cmap[i]);
    p += std::size_t(cmap_len) * bytes;
  }
  if (base == 1 && (depth != 8 && depth != 16)) return fallback();
  if (base == 2 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return fallback();
  if (base == 3 && depth != 8 && depth != 16) return fallback();
  const unsigned px_bytes = (depth + 7) / 8;
  Decoded d;
  if (!allocate(o, d.image, w, h)) return too_large();
  const bool top = desc & 0x20, right = desc & 0x10;
  auto pixel = [&](std::size_t at, std::array<std::uint8_t, 4>& c) {
    if (base == 1) {
      unsigned idx = px_bytes == 1 ? b[at] : r.le16(at);
      // Indexes count from cmap_first: with first 16 and 4 entries, 17 picks entry 1 and 20 is out
      // of range. The first test must precede the subtraction, which would wrap for smaller
      // indexes. Misses, including the case of no map at all, give opaque black.
      if (idx < cmap_first || idx - cmap_first >= cmap.size()) c = {0, 0, 0, 255};
      else c = cmap[idx - cmap_first];
    } else if (base == 3) {
      c = {b[at], b[at], b[at], depth == 16 && (desc & 15) ? b[at + 1] : std::uint8_t(255)};
    } else {
      read_color(at, depth, c);
    }
  };
  const std::size_t total = std::size_t(w) * h;
  std::size_t i = 0;
  auto store = [&](const std::array<std::uint8_t, 4>& c) {
    std::uint32_t x = std::uint32_t(i % w), row = std::uint32_t(i / w);
    std::uint32_t ox = right ? w - 1 - x : x, oy = top ? row : h - 1 - row;
    std::memcpy(d.image.rgba.data() + (std::size_t(oy) * w + ox) * 4, c.data(), 4);
    ++i;
  };
  std::array<std::uint8_t, 4> c{};
  if (!rle) {
    if (!Reader{b, p}.has(total * px_bytes)) return fallback();
    while (i < total) {
      pixel(p, c);
      p += px_bytes;
      store(c);
    }
  } else {
    while (i < total) {
      if (p >= b.size()) return fallback();
      // The low seven bits hold the count minus one and the top bit selects a run: 0x83 repeats
      // one pixel 4 times, 0x02 is followed by 3 literal pixels.
      unsigned head = b[p++], n = (head & 0x7F) + 1;
      if (head & 0x80) {
        if (!Reader{b, p}.has(px_bytes)) return fallback();
        pixel(p, c);
        p += px_bytes;
        // Packets may cross row ends, since store() works from the running index; the `total` test
        // cuts one that would go beyond the image.
        for (unsigned k = 0; k < n && i < total; ++k) store(c);
      } else {
        if (!Reader{b, p}.has(std::size_t(n) * px_bytes)) return fallback();
        for (unsigned k = 0; k < n && i < total; ++k, p += px_bytes) {
          pixel(p, c);
          store(c);
        }
      }
    }
  }
  d.status = Status::Ok;
  return d;
}

// --- PNM: PBM, PGM, PPM (ASCII and binary) and PAM -----------------------------------

namespace {

// A cursor over the textual part of a PNM file. number() and word() first skip white space and `#`
// comments, then stop right on the delimiter, so decode_pnm can check for itself the single byte
// that separates header from samples.
struct PnmText {
  Bytes b;
  std::size_t p;
  void skip() {
    for (;;) {
      while (p < b.size() && std::isspace(b[p])) ++p;
      if (p < b.size() && b[p] == '#') {
        while (p < b.size() && b[p] != '\n' && b[p] != '\r') ++p;
        // After a comment there may be more white space or another comment, so both are tried
        // again.
        continue;
      }
      return;
    }
  }
  std::optional<std::uint64_t> number() {
    skip();
    if (p >= b.size() || !std::isdigit(b[p])) return std::nullopt;
    std::uint64_t v = 0;
    while (p < b.size() && std::isdigit(b[p])) {
      v = v * 10 + (b[p++] - '0');
      // Testing after each digit keeps v far below 64-bit overflow and ensures that an accepted
      // number fits in 32 bits, which the narrowing casts in decode_pnm depend on.
      if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return v;
  }
  std::string word() {
    skip();
    std::string s;
    while (p < b.size() && !std::isspace(b[p])) s += char(b[p++]);
    return s;
  }
};

}  // namespace

// The second byte of the file selects the layout: '7' has named header fields, the others have
// positional ones. Both paths end with the same w, h, maxval and depth and with t.p on the first
// sample, after which the common checks and the sample loops take over.
Decoded decode_pnm(Bytes b, const DecodeOptions& o) {
  if (b.size() < 3) return fallback();
  const char kind = char(b[1]);
  PnmText t{b, 2};
  std::uint64_t w = 0, h = 0, maxval = 1, depth = 0;
  std::string tuple;
  if (kind == '7') {
    for (;;) {
      std::string key = t.word();
      // An empty word means the data ran out before ENDHDR.
      if (key.empty()) return fallback();
      if (key == "ENDHDR") break;
      if (key == "TUPLTYPE") {
        tuple = t.word();
        continue;
      }
      // Keys other than those handled here must still have a number, which is read and dropped.
      auto v = t.number();
      if (!v) return fallback();
      if (key == "WIDTH") w = *v;
      else if (key == "HEIGHT") h = *v;
      else if (key == "DEPTH") depth = *v;
      else if (key == "MAXVAL") maxval = *v;
    }
    if (t.p < b.size() && b[t.p] == '\r') ++t.p;
    // Exactly one line end is consumed. Skipping white space freely would swallow leading samples
    // whose values happen to be white-space codes.
    if (t.p >= b.size() || b[t.p] != '\n') return fallback();
    ++t.p;
    if (depth < 1 || depth > 4) return fallback();
  } else {
    auto vw = t.number(), vh = t.number();
    if (!vw || !vh) return fallback();
    w = *vw, h = *vh;
    if (kind != '1' && kind != '4') {
      auto vm = t.number();
      if (!vm) return fallback();
      // The bitmap kinds have no such field and keep the initial 1.
      maxval = *vm;
    }
    depth = (kind == '3' || kind == '6') ? 3 : 1;
    // One white-space byte separates the header from binary samples.
    if (kind >= '4') {
      if (t.p >= b.size() || !std::isspace(b[t.p])) return fallback();
      ++t.p;
    }
  }
  if (maxval < 1 || maxval > 65535) return fallback();
  if (!size_ok(o, w, h)) return too_large();
  Decoded d;
  if (!allocate(o, d.image, std::uint32_t(w), std::uint32_t(h))) return too_large();
  const std::size_t n = std::size_t(w) * h;
  const bool bits = kind == '1' || kind == '4';
  const bool ascii = kind >= '1' && kind <= '3';
  // A maximum of 256 or more means two bytes per sample, high byte first.
  const unsigned sample_bytes = maxval > 255 ? 2 : 1;
  std::uint8_t* out = d.image.rgba.data();
  auto scale = [&](std::uint64_t v) {
    // Samples above maxval are clamped before scaling so the result fits a byte. The division
    // rounds down: 512 of 1023 gives 130560 / 1023 = 127.
    return std::uint8_t(std::min<std::uint64_t>(v, maxval) * 255 / maxval);
  };
  if (kind == '4') {
    // Each bitmap row starts on a new byte, so 10 pixels take 2 bytes. A set bit is black.
    const std::size_t stride = (w + 7) / 8;
    if (!Reader{b, t.p}.has(stride * h)) return fallback();
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        std::uint8_t v = (b[t.p + y * stride + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
        std::uint8_t* px = out + (y * w + x) * 4;
        px[0] = px[1] = px[2] = v, px[3] = 255;
      }
  } else if (ascii) {
    for (std::size_t i = 0; i < n; ++i) {
      std::uint8_t* px = out + i * 4;
      if (bits) {
        t.skip();
        // Digits may stand together, as in 0110, so they are taken one character at a time;
        // number() would read them as a single value.
        if (t.p >= b.size() || (b[t.p] != '0' && b[t.p] != '1')) return fallback();
        px[0] = px[1] = px[2] = b[t.p++] == '1' ? 0 : 255;
      } else {
        std::uint8_t s[3];
        for (unsigned c = 0; c < depth; ++c) {
          auto v = t.number();
          if (!v) return fallback();
          s[c] = scale(*v);
        }
        // Grey files fill only s[0], which is copied to the three channels.
        px[0] = s[0], px[1] = depth == 3 ? s[1] : s[0], px[2] = depth == 3 ? s[2] : s[0];
      }
      px[3] = 255;
    }
  } else {
    if (!Reader{b, t.p}.has(n * depth * sample_bytes)) return fallback();
    const std::uint8_t* s = b.data() + t.p;
    auto sample = [&](std::size_t k) -> std::uint64_t {
      return sample_bytes == 2 ? std::uint64_t(s[k * 2] << 8 | s[k * 2 + 1]) : s[k];
    };
    for (std::size_t i = 0; i < n; ++i) {
      std::uint8_t* px = out + i * 4;
      std::size_t k = i * depth;
      // The prefix test also accepts the variant with an alpha suffix. Here non-zero is white, the
      // reverse of the bitmap kinds.
      if (kind == '7' && tuple.rfind("BLACKANDWHITE", 0) == 0) {
        std::uint8_t v = sample(k) ? 255 : 0;
        px[0] = px[1] = px[2] = v;
        px[3] = depth >= 2 ? (sample(k + 1) ? 255 : 0) : 255;
      } else if (depth >= 3) {
        px[0] = scale(sample(k)), px[1] = scale(sample(k + 1)), px[2] = scale(sample(k + 2));
        px[3] = depth == 4 ? scale(sample(k + 3)) : 255;
      } else {
        px[0] = px[1] = px[2] = scale(sample(k));
        px[3] = depth == 2 ? scale(sample(k + 1)) : 255;
      }
    }
  }
  d.status = Status::Ok;
  return d;
}

// --- Farbfeld ---------------------------------------------------------------------

Decoded decode_farbfeld(Bytes b, const DecodeOptions& o) {
  Reader r{b};
  if (!r.has(16)) return fallback();
  const std::uint32_t w = r.be32(8), h = r.be32(12);
  if (!size_ok(o, w, h)) return too_large();
  const std::size_t n = std::size_t(w) * h;
  // Each pixel is four 16-bit samples. n * 8 is formed after the size guard has passed.
  if (!Reader{b, 16}.has(n * 8)) return fallback();
  Decoded d;
  if (!allocate(o, d.image, w, h)) return too_large();
  const std::uint8_t* s = b.data() + 16;
  for (std::size_t i = 0; i < n * 4; ++i) {
    unsigned v = s[i * 2] << 8 | s[i * 2 + 1];
    // Rounds to nearest: 32768 gives (8355840 + 32767) / 65535 = 128. The largest sum stays well
    // within 32 bits.
    d.image.rgba[i] = std::uint8_t((v * 255 + 32767) / 65535);
  }
  d.status = Status::Ok;
  return d;
}

// --- QOI ----------------------------------------------------------------------------

Decoded decode_qoi(Bytes b, const DecodeOptions& o) {
  Reader r{b};
  if (!r.has(14)) return fallback();
  // The size is read from the header ahead of the library call, because qoi_decode allocates its
  // own output buffer and the guard has to come first.
  const std::uint32_t w = r.be32(4), h = r.be32(8);
  if (!size_ok(o, w, h)) return too_large();
  const std::size_t out_bytes = std::size_t(w) * h * 4;
  // The reference decoder's buffer and our copy of it.
  if (out_bytes * 2 > kAllowance) return too_large();
  // qoi_decode takes the length as an int.
  if (b.size() > 0x7FFFFFFF) return fallback();
  qoi_desc desc;
  // Asking for 4 channels makes the output RGBA whatever the file holds, so it is out_bytes long.
  // The buffer belongs to this function and must be freed on both paths below.
  void* px = qoi_decode(b.data(), static_cast<int>(b.size()), &desc, 4);
  if (!px) return fallback();
  Decoded d;
  // The copy below uses w and h from the header read above, so the library must agree with them.
  if (desc.width != w || desc.height != h || !allocate(o, d.image, w, h)) {
    std::free(px);
    return fallback();
  }
  std::memcpy(d.image.rgba.data(), px, out_bytes);
  std::free(px);
  d.status = Status::Ok;
  return d;
}

// --- Radiance HDR ---------------------------------------------------------------------

Decoded decode_hdr(Bytes b, const DecodeOptions& o) {
  // Header lines up to an empty line, then the resolution string.
  std::size_t p = 0;
  bool rgbe = true;
  for (;;) {
    std::size_t end = p;
    while (end < b.size() && b[end] != '\n') ++end;
    if (end >= b.size()) return fallback();
    std::string_view line(reinterpret_cast<const char*>(b.data() + p), end - p);
    p = end + 1;
    if (line.empty()) break;
    // Another pixel encoding is noted and refused once the header ends; a file without a FORMAT
    // line is accepted.
    if (line.starts_with("FORMAT=") && line != "FORMAT=32-bit_rle_rgbe") rgbe = false;
    // Bounds the header at about 64 KiB.
    if (p > 65536) return fallback();
  }
  if (!rgbe) return fallback();
  std::size_t end = p;
  while (end < b.size() && b[end] != '\n') ++end;
  if (end >= b.size()) return fallback();
  std::string res(reinterpret_cast<const char*>(b.data() + p), end - p);
  p = end + 1;
  unsigned long hh = 0, ww = 0;
  char tail = 0;
  // The result must be exactly 2: a third conversion means extra characters after the width. Other
  // axis orders do not match and fall back. sscanf needs a terminated string, hence the copy into
  // `res`.
  if (std::sscanf(res.c_str(), "-Y %lu +X %lu%c", &hh, &ww, &tail) != 2) return fallback();
  if (!size_ok(o, ww, hh)) return too_large();
  const std::uint32_t w = std::uint32_t(ww), h = std::uint32_t(hh);
  Decoded d;
  if (!allocate(o, d.image, w, h)) return too_large();
  std::vector<std::uint8_t> scan(std::size_t(w) * 4);
  auto to_byte = [](float v) {
    // Written as a negation so that NaN also becomes 0.
    if (!(v > 0.0f)) return std::uint8_t(0);
    if (v >= 1.0f) return std::uint8_t(255);
    return std::uint8_t(v * 255.0f + 0.5f);
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    // A run-length scanline opens with 2, 2 and the width, high byte first, and exists only for
    // widths from 8 to 32767. The choice is made anew for each line.
    if (p + 4 <= b.size() && w >= 8 && w < 32768 && b[p] == 2 && b[p + 1] == 2 && (b[p + 2] << 8 | b[p + 3]) == int(w)) {
      p += 4;
      // The four components are stored one after the other for the whole line, so `scan` is filled
      // with a step of 4 and converted once complete.
      for (unsigned c = 0; c < 4; ++c) {
        std::uint32_t x = 0;
        while (x < w) {
          if (p >= b.size()) return fallback();
          unsigned n = b[p++];
          if (n > 128) {
            // Codes above 128 are runs: 131 followed by 7 writes 7 three times. Codes 1 to 128
            // copy that many bytes. Neither may pass the end of the line.
            n -= 128;
            if (p >= b.size() || n > w - x) return fallback();
            std::uint8_t v = b[p++];
            for (unsigned k = 0; k < n; ++k) scan[(x++) * 4 + c] = v;
          } else {
            if (n == 0 || n > w - x || p + n > b.size()) return fallback();
            for (unsigned k = 0; k < n; ++k) scan[(x++) * 4 + c] = b[p++];
          }
        }
      }
    } else {
      // Flat RGBE scanline (the old run-length form is not read).
      if (p + std::size_t(w) * 4 > b.size()) return fallback();
      std::memcpy(scan.data(), b.data() + p, std::size_t(w) * 4);
      p += std::size_t(w) * 4;
    }
    std::uint8_t* out = d.image.rgba.data() + std::size_t(y) * w * 4;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* e = &scan[x * 4];
      // The fourth byte is a shared exponent biased by 128, with 8 more for the byte mantissas.
      // Exponent 128 gives f = 1/256, so a mantissa of 128 is 0.5 and becomes 128. Exponent 0
      // means black. Values from 1.0 up clip to 255.
      float f = e[3] ? std::ldexp(1.0f, int(e[3]) - (128 + 8)) : 0.0f;
      out[x * 4] = to_byte(e[0] * f), out[x * 4 + 1] = to_byte(e[1] * f), out[x * 4 + 2] = to_byte(e[2] * f);
      out[x * 4 + 3] = 255;
    }
  }
  d.status = Status::Ok;
  return d;
}

// --- DDS: uncompressed masks and BC1/BC2/BC3 ---------------------------------------

namespace {

void rgb565(unsigned v, std::uint8_t* c) {
  c[0] = scale_bits((v >> 11) & 31, 5), c[1] = scale_bits((v >> 5) & 63, 6), c[2] = scale_bits(v & 31, 5);
}

// Expands one 4x4 block into RGBA, row by row. `blk` must hold 8 bytes for kind 1 and 16 for kinds
// 2 and 3, whose first half is alpha. Colours come first with their palette alpha, which kinds 2
// and 3 then overwrite.
void decode_bc_block(const std::uint8_t* blk, unsigned kind, std::uint8_t out[16][4]) {
  const std::uint8_t* color = kind == 1 ? blk : blk + 8;
  unsigned c0 = color[0] | color[1] << 8, c1 = color[2] | color[3] << 8;
  std::uint8_t pal[4][4];
  rgb565(c0, pal[0]);
  rgb565(c1, pal[1]);
  pal[0][3] = pal[1][3] = 255;
  // The order of the raw 16-bit endpoints selects the mode, but for kind 1 alone. Four-colour mode
  // adds two blends: channels 255 and 0 give 170 and 85.
  if (c0 > c1 || kind != 1) {
    for (int c = 0; c < 3; ++c) {
      pal[2][c] = std::uint8_t((2 * pal[0][c] + pal[1][c]) / 3);
      pal[3][c] = std::uint8_t((pal[0][c] + 2 * pal[1][c]) / 3);
    }
    pal[2][3] = pal[3][3] = 255;
  } else {
    // Three-colour mode: one midpoint, and index 3 means transparent black.
    for (int c = 0; c < 3; ++c) pal[2][c] = std::uint8_t((pal[0][c] + pal[1][c]) / 2), pal[3][c] = 0;
    pal[2][3] = 255, pal[3][3] = 0;
  }
  std::uint32_t bits = color[4] | color[5] << 8 | color[6] << 16 | std::uint32_t(color[7]) << 24;
  // Two bits per pixel, lowest first, so pixel 5 uses bits 10 and 11.
  for (int i = 0; i < 16; ++i) std::memcpy(out[i], pal[(bits >> (2 * i)) & 3], 4);
  if (kind == 2) {
    // Four-bit alpha, low nibble first; 8 expands to (2040 + 7) / 15 = 136.
    for (int i = 0; i < 16; ++i) out[i][3] = scale_bits((blk[i / 2] >> (4 * (i & 1))) & 15, 4);
  } else if (kind == 3) {
    unsigned a0 = blk[0], a1 = blk[1];
    std::uint8_t a[8] = {std::uint8_t(a0), std::uint8_t(a1)};
    // Here too the endpoint order picks the mode. 255 and 0 give six blends starting at 1530 / 7 =
    // 218; in the other order, 0 and 255 give four starting at 51, with 0 and 255 added as fixed
    // entries.
    if (a0 > a1)
      for (int k = 1; k < 7; ++k) a[k + 1] = std::uint8_t(((7 - k) * a0 + k * a1) / 7);
    else {
      for (int k = 1; k < 5; ++k) a[k + 1] = std::uint8_t(((5 - k) * a0 + k * a1) / 5);
      a[6] = 0, a[7] = 255;
    }
    // The 3-bit indexes cross byte borders (pixel 2 uses bits 6 to 8), so the six bytes are joined
    // into one 48-bit value first.
    std::uint64_t abits = 0;
    for (int k = 0; k < 6; ++k) abits |= std::uint64_t(blk[2 + k]) << (8 * k);
    for (int i = 0; i < 16; ++i) out[i][3] = a[(abits >> (3 * i)) & 7];
  }
}

}  // namespace

Decoded decode_dds(Bytes b, const DecodeOptions& o) {
  Reader r{b};
  // Four signature bytes plus a 124-byte header; the field offsets below count from the start of
  // the file.
  if (!r.has(128) || r.le32(4) != 124) return fallback();
  const std::uint32_t h = r.le32(12), w = r.le32(16);
  const std::uint32_t pf_flags = r.le32(80), fourcc = r.le32(84), bits = r.le32(88);
  if (!size_ok(o, w, h)) return too_large();
  Decoded d;
  const std::uint8_t* src = b.data() + 128;
  const std::size_t avail = b.size() - 128;
  if (pf_flags & 0x4) {  // DDPF_FOURCC
    unsigned kind = fourcc == 0x31545844 ? 1 : fourcc == 0x32545844 || fourcc == 0x33545844 ? 2
                  : fourcc == 0x34545844 || fourcc == 0x35545844 ? 3 : 0;  // DXT1, DXT2/3, DXT4/5
    if (!kind) return fallback();
    // Partial blocks at the edges are stored whole: a width of 10 needs 3 blocks, and the test on
    // x and y below drops the surplus pixels.
    const std::size_t bw = (std::size_t(w) + 3) / 4, bh = (std::size_t(h) + 3) / 4, bs = kind == 1 ? 8 : 16;
    // More data than needed is accepted; just the first image after the header is read.
    if (avail < bw * bh * bs) return fallback();
    if (!allocate(o, d.image, w, h)) return too_large();
    std::uint8_t block[16][4];
    for (std::size_t by = 0; by < bh; ++by)
      for (std::size_t bx = 0; bx < bw; ++bx) {
        decode_bc_block(src + (by * bw + bx) * bs, kind, block);
        for (int i = 0; i < 16; ++i) {
          std::size_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
          if (x < w && y < h) std::memcpy(d.image.rgba.data() + (y * w + x) * 4, block[i], 4);
        }
      }
    if (fourcc == 0x32545844 || fourcc == 0x34545844) unpremultiply(d.image);  // DXT2 and DXT4 are premultiplied
  } else if (pf_flags & 0x40 && (bits == 32 || bits == 24 || bits == 16)) {  // DDPF_RGB
    // Without the alpha flag the mask is zero, which makes the pixels opaque.
    Mask rm(r.le32(92)), gm(r.le32(96)), bm(r.le32(100)), am((pf_flags & 0x1) ? r.le32(104) : 0);
    const std::size_t px = bits / 8;
    // Dividing the available bytes avoids multiplying the pixel count once more.
    if (avail / px < std::size_t(w) * h) return fallback();
    if (!allocate(o, d.image, w, h)) return too_large();
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
      std::uint32_t v = 0;
      // Assembles 2, 3 or 4 bytes, lowest first, so one loop serves the three depths.
      for (std::size_t k = 0; k < px; ++k) v |= std::uint32_t(src[i * px + k]) << (8 * k);
      // This `o` hides the options parameter inside the loop.
      std::uint8_t* o = d.image.rgba.data() + i * 4;
      o[0] = rm.get(v), o[1] = gm.get(v), o[2] = bm.get(v), o[3] = am.mask ? am.get(v) : 255;
    }
  } else {
    return fallback();
  }
  d.status = Status::Ok;
  return d;
}

}  // namespace pixmora::imaging::detail

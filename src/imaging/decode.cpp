/*
 * Reads image files or posted bytes and turns them into upright 8-bit RGBA. decode_scaled loads a
 * file with read_file and hands it to decode_builtin, which picks a format decoder by content
 * through detect, checks the buffer it gets back and applies the orientation. The status steers
 * what follows: Ok and TooLarge are final, while Fallback lets the platform decoder in imageio
 * try. decode_posted takes the same route for bytes in memory, and decode_builtin_only does so
 * without the second try.
 */
#include "imaging/decode.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "imageio/imageio.hpp"
#include "imaging/decoders.hpp"
#include "imaging/memory_budget.hpp"

namespace pixmora::imaging {

// Looks at the alpha bytes only and stops at the first that is not 255. An image whose alpha is
// opaque throughout, or an empty one, counts as having none.
bool Image::has_alpha() const {
  for (std::size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] != 255) return true;
  return false;
}

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path, std::size_t limit) {
  // Non-blocking open so a named pipe never stalls a worker; only regular files are read.
  int fd;
  // A signal can interrupt open; that is tried again and not reported as a missing file.
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return Err{"err.fileMissing"};
  struct stat st {};
  // Asks the open descriptor and not the path, so the file checked is the file read even if the
  // path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Err{"err.fileMissing"};
  }
  if (st.st_size < 0 || std::uint64_t(st.st_size) > limit) {
    ::close(fd);
    return Err{"err.tooLarge"};
  }
  std::vector<std::uint8_t> out;
  try {
    out.resize(static_cast<std::size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return Err{"err.tooLarge"};
  }
  std::size_t done = 0;
  // `done` counts the bytes read and out.size() is the room for them. A file ends only when read
  // returns 0, so a full buffer has to grow before the end can be seen: 100000 bytes that arrive
  // in one read lead to a buffer of 200000, a read of 0 and a final trim.
  for (;;) {
    if (done == out.size()) {
      // The file may have grown since fstat; read what is there, up to the limit.
      if (out.size() >= limit) {
        // The buffer may not grow beyond the limit, so one spare byte tells a file of exactly
        // `limit` bytes from a longer one.
        std::uint8_t probe;
        ssize_t n = ::read(fd, &probe, 1);
        if (n > 0) {
          ::close(fd);
          return Err{"err.tooLarge"};
        }
        break;
      }
      // The floor of 65536 matters for files that report size 0, where doubling would get nowhere.
      out.resize(std::min(limit, std::max<std::size_t>(out.size() * 2, 65536)));
    }
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return Err{"err.fileMissing"};
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Cuts off unused room, which also covers a file that shrank after fstat.
  out.resize(done);
  return out;
}

namespace detail {

bool size_ok(const DecodeOptions& o, std::uint64_t width, std::uint64_t height) {
  // Must come before the casts below: 4294967297 would wrap to 1 and pass.
  if (width > 0xFFFFFFFFu || height > 0xFFFFFFFFu) return false;
  // Four bytes a pixel, hence a quarter of the allowance. Two 32-bit factors cannot overflow the
  // 64-bit product.
  if (!o.size_guard) return width > 0 && height > 0 && width * height <= kAllowance / 4;
  // check_size answers with an error text, so an empty optional means the size is accepted. Its
  // reason is dropped: a zero side and an excessive one both come out as false.
  return !imageio::check_size(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
}

// Goes by content alone and never reads beyond the span. The order matters at the end: TGA is
// recognised by plausibility, so the formats with a signature are tried first.
Format detect(Bytes b) {
  auto starts = [&](std::string_view sig) {
    return b.size() >= sig.size() && std::memcmp(b.data(), sig.data(), sig.size()) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n")) return Format::Png;
  if (starts("\xff\xd8\xff")) return Format::Jpeg;
  if (starts("GIF87a") || starts("GIF89a")) return Format::Gif;
  // RIFF is a container that WAV and AVI use too, so the form type at byte 8 has to decide.
  if (b.size() >= 12 && starts("RIFF") && std::memcmp(b.data() + 8, "WEBP", 4) == 0) return Format::Webp;
  // The lengths are spelled out because these signatures hold a zero byte, where a plain literal
  // would be taken to end. "*" is 42 for classic TIFF and "+" is 43 for BigTIFF, each in both byte
  // orders.
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)) ||
      starts(std::string_view("II+\0", 4)) || starts(std::string_view("MM\0+", 4)))
    return Format::Tiff;
  if (starts("qoif")) return Format::Qoi;
  if (starts("farbfeld")) return Format::Farbfeld;
  if (starts("#?RADIANCE") || starts("#?RGBE")) return Format::Hdr;
  if (starts("\x76\x2f\x31\x01")) return Format::Exr;
  if (starts("DDS ")) return Format::Dds;
  if (starts("BM")) return Format::Bmp;
  if (starts(std::string_view("\0\0\1\0", 4))) return Format::Ico;
  if (b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return Format::Pnm;
  // TGA has no signature: the version-2 footer, or a header whose fields all make sense.
  static constexpr std::string_view kTgaFooter("TRUEVISION-XFILE.\0", 18);
  // An 18-byte header and a 26-byte footer must both fit; the signature text with its dot and zero
  // is the last 18 bytes of the footer.
  if (b.size() >= 18 + 26 && std::memcmp(b.data() + b.size() - 18, kTgaFooter.data(), 18) == 0) return Format::Tga;
  if (b.size() >= 18) {
    std::uint8_t cmap = b[1], type = b[2], depth = b[16];
    bool type_ok = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    bool depth_ok = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    // Types 1 and 9 are the colour-mapped ones and must come with a map; the other types must come
    // without.
    bool cmap_ok = (cmap == 0 && type != 1 && type != 9) || (cmap == 1 && (type == 1 || type == 9));
    std::uint16_t w = b[12] | b[13] << 8, h = b[14] | b[15] << 8;
    if (type_ok && depth_ok && cmap_ok && w && h && (b[17] & 0xC0) == 0) return Format::Tga;
  }
  return Format::Unknown;
}

// On Ok the caller can rely on three things: rgba holds exactly width × height × 4 bytes, the
// picture is upright with orientation 1, and the stored size is filled in.
Decoded decode_builtin(Bytes bytes, const DecodeOptions& o) {
  Decoded d;
  switch (detect(bytes)) {
    case Format::Png: d = decode_png(bytes, o); break;
    case Format::Jpeg: d = decode_jpeg(bytes, o); break;
    case Format::Gif: d = decode_gif(bytes, o); break;
    case Format::Webp: d = decode_webp(bytes, o); break;
    case Format::Tiff: d = decode_tiff(bytes, o); break;
    case Format::Exr: d = decode_exr(bytes, o); break;
    case Format::Bmp: d = decode_bmp(bytes, o); break;
    case Format::Ico: d = decode_ico(bytes, o); break;
    case Format::Tga: d = decode_tga(bytes, o); break;
    case Format::Pnm: d = decode_pnm(bytes, o); break;
    case Format::Qoi: d = decode_qoi(bytes, o); break;
    case Format::Hdr: d = decode_hdr(bytes, o); break;
    case Format::Dds: d = decode_dds(bytes, o); break;
    case Format::Farbfeld: d = decode_farbfeld(bytes, o); break;
    case Format::Unknown: return fallback();
  }
  if (d.status != Status::Ok) return d;
  // Later code walks rgba by width and height, so a decoder's Ok counts only when the buffer
  // matches them.
  if (d.image.width == 0 || d.image.height == 0 || d.image.rgba.size() != d.image.pixels() * 4) return fallback();
  if (d.orientation != 1) {
    try {
      // The stored and the turned buffer exist side by side here, so memory can run out even
      // though the decoder succeeded.
      d.image = apply_orientation(std::move(d.image), d.orientation);
    } catch (const std::bad_alloc&) {
      return too_large();
    }
    d.orientation = 1;
  }
  // decode_jpeg sets the stored size itself, as its output may be scaled down. For a decoder that
  // leaves it at 0 the image has its full size, and taking it after the turn makes it upright.
  if (!d.stored_width) {
    d.stored_width = d.image.width;
    d.stored_height = d.image.height;
  }
  return d;
}

// The caller must have checked that four bytes exist at `at`. The top byte is widened before its
// shift because a shift by 24 could reach the sign bit of an int.
static std::uint32_t rd32(Bytes b, std::size_t at, bool le) {
  return le ? b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24
            : std::uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// Finds the orientation tag in the first directory of an Exif block. Missing, cut off or
// out-of-range data gives 1, which means upright, so bad metadata never costs the image.
int exif_orientation(Bytes exif) {
  // The prefix has to go first because the offsets inside count from the byte-order mark after it.
  // Blocks without the prefix are accepted as well.
  if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) exif = exif.subspan(6);
  if (exif.size() < 8) return 1;
  bool le;
  if (exif[0] == 'I' && exif[1] == 'I') le = true;
  else if (exif[0] == 'M' && exif[1] == 'M') le = false;
  else return 1;
  auto rd16 = [&](std::size_t at) -> unsigned { return le ? exif[at] | exif[at + 1] << 8 : exif[at] << 8 | exif[at + 1]; };
  if (rd16(2) != 42) return 1;
  std::uint32_t ifd = rd32(exif, 4, le);
  // The first test keeps the subtraction from wrapping; the second makes sure the two-byte entry
  // count can be read.
  if (ifd > exif.size() || exif.size() - ifd < 2) return 1;
  unsigned count = rd16(ifd);
  for (unsigned i = 0; i < count; ++i) {
    // Entries of 12 bytes follow the two-byte count: with ifd = 8 they start at 10, 22, 34 and so
    // on.
    std::size_t entry = std::size_t(ifd) + 2 + std::size_t(i) * 12;
    if (entry + 12 > exif.size()) return 1;
    if (rd16(entry) != 0x0112) continue;
    unsigned type = rd16(entry + 2);
    // Type 3 is a 16-bit and type 4 a 32-bit number. Both fit in the entry's own value field at
    // byte 8, so no offset has to be followed.
    unsigned value = type == 3 ? rd16(entry + 8) : type == 4 ? rd32(exif, entry + 8, le) : 0;
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

namespace {

// Where stored pixel (x, y) of a w × h image lands, for orientation O.
template <int O>
inline void target(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint32_t& dx,
                   std::uint32_t& dy) {
  // For a 3 × 2 image and O = 6 the output is 2 wide and 3 high: pixel (0, 0) lands at (1, 0) and
  // pixel (2, 1) at (0, 2).
  if constexpr (O == 2) dx = w - 1 - x, dy = y;               // mirrored horizontally
  else if constexpr (O == 3) dx = w - 1 - x, dy = h - 1 - y;  // rotated 180
  else if constexpr (O == 4) dx = x, dy = h - 1 - y;          // mirrored vertically
  else if constexpr (O == 5) dx = y, dy = x;                  // transposed
  else if constexpr (O == 6) dx = h - 1 - y, dy = x;          // rotated 90 clockwise
  else if constexpr (O == 7) dx = h - 1 - y, dy = w - 1 - x;  // transversed
  else dx = y, dy = w - 1 - x;                                // 8: rotated 90 counter-clockwise
}

// Rows y0 .. y0 + rows of the stored image (given as `strip`) into their places.
template <int O>
void reorient(const std::uint32_t* strip, std::uint32_t y0, std::uint32_t rows, std::uint32_t w, std::uint32_t h,
              std::uint32_t* dst, std::uint32_t ow) {
  // In tiles, so the turned writes stay within the cache.
  constexpr std::uint32_t kTile = 64;
  for (std::uint32_t ty = 0; ty < rows; ty += kTile)
    for (std::uint32_t tx = 0; tx < w; tx += kTile) {
      const std::uint32_t ey = std::min(rows, ty + kTile), ex = std::min(w, tx + kTile);
      for (std::uint32_t y = ty; y < ey; ++y)
        for (std::uint32_t x = tx; x < ex; ++x) {
          std::uint32_t dx, dy;
          // `y` counts within the strip, while the target depends on the row in the whole image,
          // hence y0 + y.
          target<O>(x, y0 + y, w, h, dx, dy);
          dst[std::size_t(dy) * ow + dx] = strip[std::size_t(y) * w + x];
        }
    }
}

}  // namespace

// Works on any run of rows, so a decoder can deliver an image strip by strip without ever holding
// the stored layout in full. w and h are the size before turning, and `out` must hold the whole
// image.
void place_rows(const std::uint8_t* strip, std::uint32_t y0, std::uint32_t rows, std::uint32_t w, std::uint32_t h,
                int orientation, std::uint8_t* out) {
  const auto* src = reinterpret_cast<const std::uint32_t*>(strip);
  auto* dst = reinterpret_cast<std::uint32_t*>(out);
  // Orientations 5 to 8 swap the sides, so an output row is h pixels long.
  const std::uint32_t ow = orientation >= 5 ? h : w;
  switch (orientation) {
    case 2: reorient<2>(src, y0, rows, w, h, dst, ow); break;
    case 3: reorient<3>(src, y0, rows, w, h, dst, ow); break;
    case 4: reorient<4>(src, y0, rows, w, h, dst, ow); break;
    case 5: reorient<5>(src, y0, rows, w, h, dst, ow); break;
    case 6: reorient<6>(src, y0, rows, w, h, dst, ow); break;
    case 7: reorient<7>(src, y0, rows, w, h, dst, ow); break;
    case 8: reorient<8>(src, y0, rows, w, h, dst, ow); break;
    // Orientation 1 keeps the layout, so the rows are copied in one go to where they belong.
    default: std::memcpy(out + std::size_t(y0) * w * 4, strip, std::size_t(rows) * w * 4);
  }
}

Image apply_orientation(Image in, int orientation) {
  if (orientation < 2 || orientation > 8) return in;
  Image out;
  out.width = orientation >= 5 ? in.height : in.width;
  out.height = orientation >= 5 ? in.width : in.height;
  out.rgba.resize(in.rgba.size());
  place_rows(in.rgba.data(), 0, in.height, in.width, in.height, orientation, out.rgba.data());
  return out;
}

void unpremultiply(Image& image) {
  auto& p = image.rgba;
  for (std::size_t i = 0; i + 3 < p.size(); i += 4) {
    unsigned a = p[i + 3];
    // At 0 there is no colour to recover and the division would fail; at 255 the values are
    // already right.
    if (a == 0 || a == 255) continue;
    // Adding a / 2 rounds to the nearest: 64 at alpha 128 gives 16384 / 128 = 128. A colour above
    // its alpha, such as 200 at 100, would give 510 and is held at 255.
    for (int c = 0; c < 3; ++c) p[i + c] = static_cast<std::uint8_t>(std::min(255u, (255u * p[i + c] + a / 2) / a));
  }
}

}  // namespace detail

// Drops the dot and folds ASCII letters only, so the result does not depend on the locale:
// "a.HEIC" gives "heic".
static std::string lower_extension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

Result<ScaledImage> decode_scaled(const std::filesystem::path& path, const DecodeOptions& options) {
  std::string ext = lower_extension(path);
  // The platform decoder draws on no lease while it works; what it answers is held from then on.
  auto whole = [&](Result<Image> r) -> Result<ScaledImage> {
    if (!r) return r.err();
    if (options.lease) options.lease->grow(r->rgba.size());
    ScaledImage s{std::move(r).value()};
    // No cap is passed to the platform decoder on either route here, so its output size is the
    // full size.
    s.full_width = s.image.width;
    s.full_height = s.image.height;
    return s;
  };
  if (ext == "heic" || ext == "heif" || ext == "hif") return whole(imageio::decode_path(path));
  auto bytes = read_file(path, kMaxSourceBytes);
  if (!bytes) return bytes.err();
  auto d = detail::decode_builtin(*bytes, options);
  if (d.status == detail::Status::Ok) return ScaledImage{std::move(d.image), d.stored_width, d.stored_height};
  if (d.status == detail::Status::TooLarge) return Err{"err.tooLarge"};
  // The built-in decoders have had their go: the platform decoder only adds the HEIF family.
  return whole(imageio::decode_bytes(*bytes, std::nullopt, imageio::Tried::Builtin));
}

Result<Image> decode(const std::filesystem::path& path) {
  // Default options: the size guard is on, nothing is scaled and no lease is charged.
  auto r = decode_scaled(path, {});
  if (!r) return r.err();
  return std::move(r->image);
}

Result<Image> decode_posted(std::span<const std::uint8_t> bytes, std::uint32_t cap) {
  if (bytes.empty()) return Err{"err.decode"};
  auto d = detail::decode_builtin(bytes);
  if (d.status == detail::Status::Ok) return std::move(d.image);
  if (d.status == detail::Status::TooLarge) return Err{"err.tooLarge"};
  return imageio::decode_bytes(bytes, std::max<std::uint32_t>(cap, 1), imageio::Tried::Builtin);
}

// An unknown format and a decoder's Fallback both end as "err.decode" here.
Result<Image> decode_builtin_only(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
  if (bytes.empty()) return Err{"err.decode"};
  auto d = detail::decode_builtin(bytes, options);
  if (d.status == detail::Status::Ok) return std::move(d.image);
  if (d.status == detail::Status::TooLarge) return Err{"err.tooLarge"};
  return Err{"err.decode"};
}

}  // namespace pixmora::imaging

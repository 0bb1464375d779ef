// Decoding: every format, orientation, the size guard, hostile files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>
#include <set>

#include "harness.hpp"
#include "imageio/imageio.hpp"
#include "imaging/decode.hpp"
#include "imaging/decoders.hpp"
#include "imaging/encode.hpp"
#include "imaging_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora;
using namespace pixmora::test;
using imaging::Image;

// Checks that encoded pictures come back as eight-bit RGBA, and that broken or oversized ones come
// back as an error key. Most tests build the bytes in memory from a synthetic Image, decode them
// and compare pixels, sizes or errors. The table kFormats drives both the round trip and the
// damage test, so a new row is covered by both. This helper records a failure and returns an empty
// Image when decoding fails, so a caller has to assert the size before it reads pixels. Tests that
// need real files work inside the temporary tree of EnvGuard.
Image decoded(const Bytes8& bytes) {
  auto r = imaging::decode_posted(bytes, 100000);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(r).value() : Image{};
}

// A size mismatch answers 1000, which is beyond the largest possible difference of 255 and so
// fails every tolerance in use. It also keeps the loop from indexing past the end of the smaller
// picture.
double mean_diff(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height) return 1000;
  double d = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i) d += std::abs(int(a.rgba[i]) - int(b.rgba[i]));
  return d / double(a.rgba.size());
}

// Catches a single wrong sample that an average would hide, so it suits lossless formats. The 1000
// for different sizes works as in mean_diff.
int max_diff(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height) return 1000;
  int d = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i) d = std::max(d, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
  return d;
}

// The sign of the tolerance picks the measure: -3 allows a mean difference of 3, while 0 and above
// limit the largest difference of any one sample.
struct FormatCase {
  const char* name;
  Bytes8 (*make)(const Image&);
  int tolerance;  // largest difference of a sample; lossy formats: of the mean
  // Passed on to gradient when the source is made. When false, the test expects 255 for every
  // decoded alpha.
  bool keeps_alpha;
};

// These wrappers give every builder the one signature that FormatCase::make needs. Several
// builders take further arguments with defaults, and a call through a function pointer cannot
// supply defaults.
Bytes8 make_png(const Image& i) { return png_bytes(i); }
Bytes8 make_jpeg(const Image& i) { return *imaging::encode_jpeg(i, 95); }
Bytes8 make_webp(const Image& i) { return *imaging::encode_webp(i, 100); }
Bytes8 make_tiff(const Image& i) { return tiff_bytes(i); }
Bytes8 make_tiff16(const Image& i) { return tiff_bytes(i, 1, true, 16); }
Bytes8 make_bmp(const Image& i) { return bmp_bytes(i); }
Bytes8 make_ico(const Image& i) { return ico_bytes(i); }
Bytes8 make_tga(const Image& i) { return tga_bytes(i, false); }
Bytes8 make_tga_rle(const Image& i) { return tga_bytes(i, true); }
Bytes8 make_ppm(const Image& i) { return ppm_bytes(i); }
Bytes8 make_ppm16(const Image& i) { return ppm_bytes(i, true); }
Bytes8 make_pam(const Image& i) { return pam_bytes(i); }
Bytes8 make_farbfeld(const Image& i) { return farbfeld_bytes(i); }
Bytes8 make_qoi(const Image& i) { return qoi_bytes(i); }
Bytes8 make_hdr(const Image& i) { return hdr_bytes(i); }
Bytes8 make_exr(const Image& i) { return exr_bytes(i); }
Bytes8 make_dds(const Image& i) { return dds_bytes(i); }

// The names are more than labels: the round trip test recognises "tiff" and "tiff16" by name and
// judges them differently, so renaming either row changes how it is checked.
const FormatCase kFormats[] = {
    {"png", make_png, 0, true},         {"jpeg", make_jpeg, -3, false},   {"webp", make_webp, -3, true},
    {"tiff", make_tiff, 1, true},       {"tiff16", make_tiff16, 1, true}, {"bmp", make_bmp, 0, false},
    {"ico", make_ico, 0, true},         {"tga", make_tga, 0, true},       {"tga-rle", make_tga_rle, 0, true},
    {"ppm", make_ppm, 0, false},        {"ppm16", make_ppm16, 0, false},  {"pam", make_pam, 0, true},
    {"farbfeld", make_farbfeld, 0, true}, {"qoi", make_qoi, 0, true},     {"hdr", make_hdr, 2, false},
    {"exr", make_exr, 1, true},         {"dds", make_dds, 0, true},
};

// The size 37 × 23 is odd on both sides and not square, so swapped sides or a mistake with row
// padding shows up as a difference.
TEST(ImagingDecode, EveryBuiltInFormatDecodesToStraightRgba) {
  for (const auto& f : kFormats) {
    SCOPED_TRACE(f.name);
    Image source = gradient(37, 23, f.keeps_alpha);
    Image out = decoded(f.make(source));
    ASSERT_EQ(out.width, 37u);
    ASSERT_EQ(out.height, 23u);
    // The format cannot store alpha, so the expected picture is made opaque before comparing.
    // Index 3 is the first alpha sample, and one follows every 4 bytes.
    if (!f.keeps_alpha)
      for (std::size_t i = 3; i < source.rgba.size(); i += 4) source.rgba[i] = 255;
    // Storing colour multiplied by alpha loses precision: 200 at alpha 128 becomes 100, and
    // dividing again gives 199. The limit is therefore 3 for any sample.
    if (std::string(f.name) == "tiff" || std::string(f.name) == "tiff16") {
      // libtiff associates alpha on the way; colour comes back within rounding where alpha is high.
      EXPECT_LE(max_diff(out, source), 3);
      // These two rows have been judged by the limit above, so the general check is passed over.
      continue;
    }
    // A negative tolerance is negated to become the limit of the mean, so -3 reads as "at most 3".
    if (f.tolerance < 0) EXPECT_LE(mean_diff(out, source), -f.tolerance);
    else EXPECT_LE(max_diff(out, source), f.tolerance);
  }
}

// The pixel examined is (15, 8), the last one of the 16 × 9 picture. An error in unpacking narrow
// samples or in undoing interlacing tends to have shifted it by then.
TEST(ImagingDecode, PngVariantsBecomeEightBitRgba) {
  Image src = gradient(16, 9);
  struct Case {
    const char* name;
    PngOptions o;
  } cases[] = {
      {"16-bit rgba", {16, PNG_COLOR_TYPE_RGB_ALPHA}},
      {"rgb", {8, PNG_COLOR_TYPE_RGB}},
      {"grey", {8, PNG_COLOR_TYPE_GRAY}},
      {"grey 16", {16, PNG_COLOR_TYPE_GRAY}},
      {"grey+alpha", {8, PNG_COLOR_TYPE_GRAY_ALPHA}},
      {"palette", {8, PNG_COLOR_TYPE_PALETTE}},
      {"palette 2-bit", {2, PNG_COLOR_TYPE_PALETTE}},
      {"grey 1-bit", {1, PNG_COLOR_TYPE_GRAY}},
      {"interlaced", {8, PNG_COLOR_TYPE_RGB_ALPHA, 0, 6, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image out = decoded(png_bytes(src, c.o));
    ASSERT_EQ(out.width, 16u);
    // Besides checking the count of 576 bytes, this makes the read at (15, 8) stay inside the
    // buffer.
    ASSERT_EQ(out.rgba.size(), 16u * 9 * 4);
    const std::uint8_t* p = px(out, 15, 8);
    if (c.o.color_type == PNG_COLOR_TYPE_PALETTE) {
      // (15 + 8) % 4 = 3: blue.
      EXPECT_EQ(p[0], 0);
      EXPECT_EQ(p[2], 255);
    } else if (c.o.color_type == PNG_COLOR_TYPE_GRAY || c.o.color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
      // Grey has to be copied into all three colour channels. The value 255 also shows that narrow
      // samples are stretched: in the 1-bit case a stored 1 must become 255.
      EXPECT_EQ(p[0], p[1]);
      EXPECT_EQ(p[1], p[2]);
      EXPECT_EQ(p[0], 255);
    } else {
      EXPECT_EQ(p[0], 255);
      EXPECT_EQ(p[1], 255);
    }
    // Colour types without an alpha channel must be filled in as opaque. For the two types that
    // carry alpha nothing is asserted here.
    if (c.o.color_type != PNG_COLOR_TYPE_GRAY_ALPHA && c.o.color_type != PNG_COLOR_TYPE_RGB_ALPHA) {
      EXPECT_EQ(p[3], 255);
    }
  }
}

// An interlaced GIF stores the rows of this 12-row picture as 0, 8, 4, 2, 6 and so on. If they
// were not put back in place, row 2 would show stored row 4, whose index at x = 0 is 4 % 4 = 0,
// red instead of the expected blue.
TEST(ImagingDecode, GifGivesItsFirstFrameWithTransparency) {
  for (bool interlace : {false, true}) {
    SCOPED_TRACE(interlace);
    Image out = decoded(gif_bytes(10, 12, interlace));
    ASSERT_EQ(out.width, 10u);
    ASSERT_EQ(out.height, 12u);
    // Index (x/2 + y) % 4: 0 red at (0,0), 1 green at (2,0), 3 transparent at (6,0) and (0,3).
    EXPECT_EQ(px(out, 0, 0)[0], 255);
    EXPECT_EQ(px(out, 2, 0)[1], 255);
    EXPECT_EQ(px(out, 6, 0)[3], 0);
    EXPECT_EQ(px(out, 0, 3)[3], 0);
    EXPECT_EQ(px(out, 0, 2)[2], 255);  // index 2: blue
  }
}

// Where the stored top-left and top-right pixels appear for each orientation.
struct Corners {
  // The EXIF value, from 1 to 8.
  int orientation;
  std::pair<int, int> top_left_goes_to, top_right_goes_to;  // (x, y) with -1 meaning the last column/row
};
// Two corners are enough, because each of the eight orientations sends this pair to a different
// pair of places. Orientation 6, for example, sends them to top right and bottom right.
const Corners kOrientations[] = {
    {1, {0, 0}, {-1, 0}},   {2, {-1, 0}, {0, 0}},  {3, {-1, -1}, {0, -1}}, {4, {0, -1}, {-1, -1}},
    {5, {0, 0}, {0, -1}},   {6, {-1, 0}, {-1, -1}}, {7, {-1, -1}, {-1, 0}}, {8, {0, -1}, {0, 0}},
};

// The sides differ, 6 × 4, so that the orientations that swap the axes, 5 to 8, are visible in the
// size as well.
TEST(ImagingDecode, AllEightOrientationsAreApplied) {
  // The grey of 50 keeps the rest of the picture away from 255, so that value can come only from a
  // marked corner.
  Image src = solid(6, 4, 50, 50, 50);
  std::memcpy(src.rgba.data(), "\xff\x00\x00\xff", 4);               // top-left red
  std::memcpy(src.rgba.data() + 5 * 4, "\x00\xff\x00\xff", 4);       // top-right green
  for (const auto& c : kOrientations) {
    SCOPED_TRACE(c.orientation);
    Image out = decoded(png_bytes(src, {8, PNG_COLOR_TYPE_RGB_ALPHA, c.orientation}));
    const bool turned = c.orientation >= 5;
    ASSERT_EQ(out.width, turned ? 4u : 6u);
    ASSERT_EQ(out.height, turned ? 6u : 4u);
    // A -1 is resolved against the decoded size, not the source's. For orientation 6 the output is
    // 4 wide, so (-1, 0) means (3, 0).
    auto at = [&](std::pair<int, int> p) {
      return px(out, p.first < 0 ? out.width - 1 : p.first, p.second < 0 ? out.height - 1 : p.second);
    };
    EXPECT_EQ(at(c.top_left_goes_to)[0], 255);
    EXPECT_EQ(at(c.top_right_goes_to)[1], 255);
  }
}

TEST(ImagingDecode, JpegOrientationSixTurnsTheSize) {
  // The pixels stay stored as 400 × 300, and only the EXIF block asks for the turn. The decoder
  // has to apply it for the sides to come out swapped.
  auto jpeg = with_exif(*imaging::encode_jpeg(gradient(400, 300), 80), 6);
  Image out = decoded(jpeg);
  EXPECT_EQ(out.width, 300u);
  EXPECT_EQ(out.height, 400u);
  // A TIFF records it in its own tag.
  Image t = decoded(tiff_bytes(gradient(40, 30), 6, false));
  EXPECT_EQ(t.width, 30u);
  EXPECT_EQ(t.height, 40u);
}

// Two limits apply together: a side of at most 16384, and an area. 16384 × 8192 is 134,217,728
// pixels and passes, while 16384 × 16384 is refused although each side is allowed. A zero side
// counts as undecodable, not as too large.
TEST(ImagingDecode, SizeGuardTable) {
  struct Case {
    std::uint32_t w, h;
    const char* error;  // null: passes
  } cases[] = {
      {16384, 8192, nullptr}, {1, 1, nullptr},         {16384, 1, nullptr},
      {16385, 10, "err.tooLarge"}, {10, 16385, "err.tooLarge"}, {16384, 16384, "err.tooLarge"},
      {0, 10, "err.decode"},  {10, 0, "err.decode"},  {0, 0, "err.decode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    auto e = imageio::check_size(c.w, c.h);
    if (c.error) EXPECT_EQ(e.value_or("passes"), c.error);
    else EXPECT_FALSE(e) << *e;
  }
}

TEST(ImagingDecode, ImagesBeyondTheGuardAreRefusedBeforeDecoding) {
  // Headers that claim more than the guard allows, with almost no data behind them.
  EXPECT_EQ(imaging::decode_posted(png_header_only(16385, 10), 2700).error(), "err.tooLarge");
  // Neither side is over the limit here, so the refusal has to come from the area.
  EXPECT_EQ(imaging::decode_posted(png_header_only(16384, 16384), 2700).error(), "err.tooLarge");
  EXPECT_EQ(imaging::decode_posted(png_header_only(60000, 60000), 2700).error(), "err.tooLarge");
  Bytes8 ff = farbfeld_bytes(solid(1, 1, 0, 0, 0));
  // Farbfeld stores its width big-endian right after the 8-byte magic, so byte 8 is the highest.
  // Width 1 turns into 0x7F000001.
  ff[8] = 0x7F;  // width 2 Gi
  EXPECT_EQ(imaging::decode_posted(ff, 0).error(), "err.tooLarge");
  Bytes8 bmp = bmp_bytes(solid(2, 2, 0, 0, 0));
  // The BMP width is little-endian at offset 18. Its third byte counts 65536, which is added to
  // the 2 already there.
  bmp[18 + 2] = 0x01;  // width 65538
  EXPECT_EQ(imaging::decode_posted(bmp, 0).error(), "err.tooLarge");
}

TEST(ImagingDecode, TheLargestAllowedImageDecodes) {
  // 16384 × 8192 of one-bit grey is small on disk and exactly the 512 MiB allowance as RGBA.
  Bytes8 out;
  // Written row by row with libpng, so the test never holds the picture as RGBA before the decoder
  // makes its own.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, png_append, nullptr);
  png_set_IHDR(png, info, 16384, 8192, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  // One row is 2048 bytes. 0xAA is 10101010 in bits and PNG puts the leftmost pixel in the highest
  // bit, so pixels alternate between white and black, starting with white.
  std::vector<std::uint8_t> row(16384 / 8, 0xAA);
  for (int y = 0; y < 8192; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  auto r = imaging::decode_posted(out, 0);
  // Stops here on an error, since the lines below dereference the result.
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->width, 16384u);
  EXPECT_EQ(r->height, 8192u);
  EXPECT_EQ(px(*r, 0, 0)[0], 255);
  EXPECT_EQ(px(*r, 1, 0)[0], 0);
}

TEST(ImagingDecode, FilesByExtensionAndContent) {
  EnvGuard env;
  const fs::path dir = env.root() / "in";
  Image src = gradient(64, 48);
  Bytes8 heic = heif_bytes(src);
  // Fails rather than skips: without the HEVC bytes the name and content cases below would check
  // nothing.
  ASSERT_FALSE(heic.empty()) << "libheif has no HEVC encoder here";
  write_bytes(dir / "photo.HEIC", heic);
  write_bytes(dir / "photo-named.jpg", heic);   // HEIC content under a JPEG name
  write_bytes(dir / "truly.jpg", *imaging::encode_jpeg(src, 90));
  write_bytes(dir / "empty.png", {});
  write_bytes(dir / "noise.png", Bytes8(300, 0x5A));
  // A directory whose name looks like a picture is to be reported like a missing file.
  fs::create_directories(dir / "folder.png");

  for (const char* name : {"photo.HEIC", "photo-named.jpg", "truly.jpg"}) {
    SCOPED_TRACE(name);
    auto r = imaging::decode(dir / name);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->width, 64u);
    EXPECT_EQ(r->height, 48u);
    // The top right pixel should have full red. The margin of 24 leaves room for the loss in HEVC
    // and JPEG.
    EXPECT_LE(std::abs(int(px(*r, 63, 0)[0]) - 255), 24);
  }
  EXPECT_EQ(imaging::decode(dir / "missing.png").error(), "err.fileMissing");
  EXPECT_EQ(imaging::decode(dir / "folder.png").error(), "err.fileMissing");
  EXPECT_EQ(imaging::decode(dir / "empty.png").error(), "err.decode");
  EXPECT_EQ(imaging::decode(dir / "noise.png").error(), "err.decode");
  // A file bigger than any image it could hold is not read; a pipe never blocks the worker.
  { std::ofstream(dir / "huge.png").close(); }
  fs::resize_file(dir / "huge.png", std::uintmax_t(600) << 20);  // sparse: no disk used
  EXPECT_EQ(imaging::decode(dir / "huge.png").error(), "err.tooLarge");
  // Opening a pipe for reading normally waits until someone opens it for writing, which nobody
  // does here. A decoder that simply opened the path would hang the test.
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
  EXPECT_EQ(imaging::decode(dir / "pipe.jpg").error(), "err.fileMissing");
  // A JPEG named .heic still goes to the platform decoder, which reads it as well.
  write_bytes(dir / "really-jpeg.heic", *imaging::encode_jpeg(src, 90));
  EXPECT_TRUE(imaging::decode(dir / "really-jpeg.heic").ok());
}

TEST(ImagingDecode, HeifOrientationAndAvif) {
  Image src = gradient(40, 30);
  Bytes8 rotated = heif_bytes(src, heif_compression_HEVC, heif_orientation_rotate_90_cw);
  ASSERT_FALSE(rotated.empty());
  auto r = imageio::decode_bytes(rotated);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->width, 30u);
  EXPECT_EQ(r->height, 40u);
  Bytes8 avif = heif_bytes(src, heif_compression_AV1);
  // Only the AVIF half depends on this encoder. The rotation checks above have already run when
  // the test is skipped.
  if (avif.empty()) GTEST_SKIP() << "no AV1 encoder in this libheif";
  auto a = imaging::decode_posted(avif, 2700);
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a->width, 40u);
}

TEST(ImagingDecode, PlatformDecoderCapsAfterGuardingTheStoredSize) {
  Bytes8 heic = heif_bytes(gradient(400, 300));
  // The longer side is brought to the cap and the other follows in proportion: 300 × 100 / 400 =
  // 75.
  auto capped = imageio::decode_bytes(heic, 100);
  ASSERT_TRUE(capped.ok());
  EXPECT_EQ(capped->width, 100u);
  EXPECT_EQ(capped->height, 75u);
  EXPECT_EQ(imageio::decode_bytes(heic, 0)->width, 1u);  // a cap of 0 counts as 1
  EXPECT_EQ(imageio::decode_bytes({}).error(), "err.decode");
  EXPECT_EQ(imageio::decode_bytes(Bytes8(64, 1)).error(), "err.decode");
  // A stored 20000 × 100 image is refused even when the cap would make it small.
  EXPECT_EQ(imageio::decode_bytes(png_header_only(20000, 100), 2700).error(), "err.tooLarge");
}

TEST(ImagingDecode, PremultipliedPixelsAreUndone) {
  // Three pixels with colour already multiplied by alpha. The first gives 64 × 255 / 128 = 127.5,
  // which is expected to round up to 128.
  Image img{3, 1, {64, 64, 64, 128, 10, 20, 30, 0, 200, 100, 50, 255}};
  imaging::detail::unpremultiply(img);
  EXPECT_EQ((std::vector<int>{img.rgba[0], img.rgba[1], img.rgba[2], img.rgba[3]}), (std::vector<int>{128, 128, 128, 128}));
  EXPECT_EQ(img.rgba[4], 10);   // alpha 0 stays as it is
  EXPECT_EQ(img.rgba[8], 200);  // alpha 255 as well
  // A colour above its own alpha is not valid premultiplied data: 200 × 255 / 100 = 510 does not
  // fit in a byte.
  Image over{1, 1, {200, 0, 0, 100}};
  imaging::detail::unpremultiply(over);
  EXPECT_EQ(over.rgba[0], 255);  // capped
}

TEST(ImagingDecode, PostedBytes) {
  EXPECT_EQ(imaging::decode_posted({}, 2700).error(), "err.decode");
  EXPECT_EQ(imaging::decode_posted(Bytes8{'h', 'e', 'l', 'l', 'o'}, 2700).error(), "err.decode");
  // The built-in decoders answer full size; scaling is the caller's.
  EXPECT_EQ(imaging::decode_posted(png_bytes(gradient(300, 10)), 100)->width, 300u);
}

TEST(ImagingDecode, HostileInputsAnswerAnErrorAndNeverCrash) {
  Image src = gradient(24, 17, true);
  // The fixed seed makes every run damage the same bytes, so a failure can be repeated.
  std::mt19937 rng(7);
  // The only two errors a caller may see for damaged bytes.
  const std::set<std::string> keys = {"err.decode", "err.tooLarge"};
  std::vector<std::pair<std::string, Bytes8>> files;
  for (const auto& f : kFormats) files.emplace_back(f.name, f.make(src));
  files.emplace_back("gif", gif_bytes(24, 17));
  files.emplace_back("heic", heif_bytes(src));
  files.emplace_back("jpeg-exif", with_exif(*imaging::encode_jpeg(src, 80), 6));
  for (const auto& [name, good] : files) {
    SCOPED_TRACE(name);
    // Cut short at every few bytes.
    for (std::size_t len = 0; len < good.size(); len += std::max<std::size_t>(1, good.size() / 40)) {
      // Lengths start at 0 and advance by a fortieth of the file, or by 1 for small files. A
      // sample of 4000 bytes is cut at 0, 100, 200 and so on up to 3900.
      auto r = imaging::decode_posted(Bytes8(good.begin(), good.begin() + std::ptrdiff_t(len)), 2700);
      // A shortened file may still decode, so success is accepted too, provided the result
      // respects the side limit.
      if (!r) EXPECT_TRUE(keys.count(r.error())) << r.error();
      else EXPECT_LE(std::max(r->width, r->height), 16384u);
    }
    // Random damage after the signature.
    for (int round = 0; round < 60; ++round) {
      Bytes8 bad = good;
      // Round n damages n % 6 + 1 positions, so between 1 and 6. The first 8 bytes are left alone
      // to keep the format recognisable. A sample must be longer than 8 bytes, because size minus
      // 8 is the modulus.
      for (int k = 0; k < 1 + round % 6; ++k) bad[8 + rng() % (bad.size() - 8)] = std::uint8_t(rng());
      auto r = imaging::decode_posted(bad, 2700);
      // Damage may leave the file decodable, but then the buffer has to match the reported size
      // exactly, or later pixel access would run outside it.
      if (!r) EXPECT_TRUE(keys.count(r.error())) << r.error();
      else EXPECT_EQ(r->rgba.size(), r->pixels() * 4);
    }
  }
}

TEST(ImagingDecode, ExifParserIgnoresDamagedBlocks) {
  EXPECT_EQ(imaging::detail::exif_orientation(exif_block(6)), 6);
  EXPECT_EQ(imaging::detail::exif_orientation(exif_block(6, false)), 6);
  // Values outside 1 to 8 fall back to 1, which leaves the picture as stored.
  EXPECT_EQ(imaging::detail::exif_orientation(exif_block(9)), 1);  // not an orientation
  Bytes8 cut = exif_block(6);
  // Sixteen bytes cover the 6-byte prefix and the 8-byte TIFF header, with 2 bytes left over. That
  // is too short for a 12-byte directory entry.
  cut.resize(16);
  EXPECT_EQ(imaging::detail::exif_orientation(cut), 1);
  Bytes8 loop = exif_block(6);
  // Overwrites the offset of the first directory, 4 bytes into the TIFF header. In either byte
  // order the result, 0x7FFFFFFF or 0xFFFFFF7F, lies far beyond the block.
  loop[6 + 4] = 0xFF, loop[6 + 5] = 0xFF, loop[6 + 6] = 0xFF, loop[6 + 7] = 0x7F;  // IFD far outside
  EXPECT_EQ(imaging::detail::exif_orientation(loop), 1);
}

}  // namespace

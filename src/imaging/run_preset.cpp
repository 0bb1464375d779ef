#include "imaging/run_preset.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "imaging/file_write.hpp"
#include "imaging/out_path.hpp"
#include "imaging/resize.hpp"

namespace pixmora::imaging {

using presets::ExportPreset;
using presets::ExportResult;
using presets::Fit;
using presets::OutFormat;

namespace {

std::uint32_t limit_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}
std::uint32_t round_u32(double v) { return limit_u32(std::round(v)); }
// Up to the next whole number, ignoring the last bits of floating-point noise
// (3000 × 0.45 must stay 1350).
std::uint32_t ceil_u32(double v) { return limit_u32(std::ceil(v - 1e-9)); }

Err dims() { return Err{"err.presetDims"}; }

}  // namespace

Result<Image> fit_image(const Image& src, const ExportPreset& p) {
  const double W = src.width, H = src.height;
  // A zero side can be neither resampled to nor encoded.
  if ((p.width && *p.width == 0) || (p.height && *p.height == 0)) return dims();
  switch (p.fit) {
    case Fit::Width: {
      if (!p.width) return dims();
      const std::uint32_t tw = *p.width;
      if (src.width <= tw) return src;
      return resize_to(src, tw, std::max<std::uint32_t>(1, round_u32(H * tw / W)));
    }
    case Fit::Height: {
      if (!p.height) return dims();
      const std::uint32_t th = *p.height;
      if (src.height <= th) return src;
      return resize_to(src, std::max<std::uint32_t>(1, round_u32(W * th / H)), th);
    }
    case Fit::Contain: {
      if (!p.width || !p.height) return dims();
      const double s = std::min({double(*p.width) / W, double(*p.height) / H, 1.0});
      if (s == 1.0) return src;
      return resize_to(src, std::max<std::uint32_t>(1, round_u32(W * s)), std::max<std::uint32_t>(1, round_u32(H * s)));
    }
    case Fit::Cover: {
      if (!p.width || !p.height) return dims();
      const double tw = *p.width, th = *p.height;
      const double s = std::max(tw / W, th / H);
      if (s >= 1.0) {
        // Never enlarged: the centre cut to the target's aspect at the source's resolution.
        std::uint32_t cw = src.width, ch = src.height;
        if (W / H > tw / th) cw = std::clamp<std::uint32_t>(round_u32(H * tw / th), 1, src.width);
        else ch = std::clamp<std::uint32_t>(round_u32(W * th / tw), 1, src.height);
        return crop(src, (src.width - cw) / 2, (src.height - ch) / 2, cw, ch);
      }
      auto resized = resize_to(src, std::max(ceil_u32(W * s), *p.width), std::max(ceil_u32(H * s), *p.height));
      if (!resized) return resized;
      return center_crop(*resized, *p.width, *p.height);
    }
  }
  return dims();
}

Result<EncodedBytes> encode_for(const Image& image, const ExportPreset& p) {
  switch (p.format) {
    case OutFormat::Jpeg: return encode_jpeg(image, p.quality);
    case OutFormat::Png: return encode_png(image);
    case OutFormat::Webp: return encode_webp(image, p.quality);
  }
  return Err{"err.internal"};
}

ExportResult run_preset(const Image& source, const ExportPreset& p, std::string_view src_path, std::uint64_t bytes_in,
                        const std::filesystem::path& out_dir, std::string_view stem) {
  ExportResult r;
  r.presetId = p.id;
  r.presetName = p.name;
  r.srcPath = std::string(src_path);
  r.bytesIn = bytes_in;
  auto fail = [&](std::string key) {
    r.error = std::move(key);
    return r;
  };
  auto target = fit_image(source, p);
  if (!target) return fail(target.error());
  auto encoded = encode_for(*target, p);
  if (!encoded) return fail(encoded.error());
  std::error_code ec;
  if (out_dir.empty() || out_dir.native().find('\0') != std::string::npos) return fail("err.outDir");
  std::filesystem::create_directories(out_dir, ec);
  if (ec || !std::filesystem::is_directory(out_dir, ec)) return fail("err.outDir");
  auto written = write_new_file(out_dir, stem, p.suffix, presets::extension(p.format), *encoded);
  if (!written) return fail(written.error());
  r.outPath = path_text(*written);
  r.width = target->width;
  r.height = target->height;
  r.bytesOut = encoded->size();
  r.ok = true;
  return r;
}

}  // namespace pixmora::imaging

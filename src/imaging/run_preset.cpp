/*
 * Turns one decoded image into one written export file. plan_fit works out the geometry from sizes
 * alone, apply_fit carries it out on pixels, and encode_for makes the bytes that run_preset
 * writes. The plan is made from the full image's size, so a smaller decode can supply the pixels
 * as long as the plan resamples. The first error key from a stage ends the run and lands in the
 * result.
 */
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

// Zero, negative values and NaN all fail `v > 0` and give 0. The upper check must come before the
// cast, because converting an out-of-range double to an integer is undefined.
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

// A case that returns without calling as_it_is or resample leaves ok false, which apply_fit turns
// into "err.presetDims".
FitPlan plan_fit(std::uint32_t width, std::uint32_t height, const ExportPreset& p) {
  const double W = width, H = height;
  FitPlan plan;
  // A zero side can be neither resampled to nor encoded.
  if ((p.width && *p.width == 0) || (p.height && *p.height == 0)) return plan;
  auto resample = [&](std::uint32_t w, std::uint32_t h) {
    plan.ok = plan.resample = true;
    plan.width = w, plan.height = h;
  };
  auto as_it_is = [&] {
    plan.ok = true;
    plan.width = width, plan.height = height;
  };
  switch (p.fit) {
    case Fit::Width: {
      if (!p.width) return plan;
      const std::uint32_t tw = *p.width;
      // 4000 × 3000 with a width of 1000 gives 3000 × 1000 / 4000 = 750 high. The lower bound of 1
      // keeps a very flat image from rounding to a zero side.
      if (width <= tw) as_it_is();  // never enlarged
      else resample(tw, std::max<std::uint32_t>(1, round_u32(H * tw / W)));
      return plan;
    }
    case Fit::Height: {
      if (!p.height) return plan;
      const std::uint32_t th = *p.height;
      if (height <= th) as_it_is();
      else resample(std::max<std::uint32_t>(1, round_u32(W * th / H)), th);
      return plan;
    }
    case Fit::Contain: {
      if (!p.width || !p.height) return plan;
      // The smaller ratio makes both sides fit, and the 1.0 stops enlargement: 4000 × 3000 into
      // 1000 × 1000 gives min(0.25, 0.333, 1) = 0.25, so 1000 × 750.
      const double s = std::min({double(*p.width) / W, double(*p.height) / H, 1.0});
      if (s == 1.0) as_it_is();
      else resample(std::max<std::uint32_t>(1, round_u32(W * s)), std::max<std::uint32_t>(1, round_u32(H * s)));
      return plan;
    }
    case Fit::Cover: {
      if (!p.width || !p.height) return plan;
      const double tw = *p.width, th = *p.height;
      // The larger ratio makes both sides reach the target, and the surplus is cut. 3000 × 2000 to
      // 1080 × 1350 gives max(0.36, 0.675) = 0.675, so 2025 × 1350 with crop_x (2025 - 1080) / 2 =
      // 472.
      const double s = std::max(tw / W, th / H);
      if (s >= 1.0) {
        // Never enlarged: the centre cut to the target's aspect at the source's resolution.
        std::uint32_t cw = width, ch = height;
        // Only the side that is too long for the target's aspect is cut. 800 × 600 for a 1000 ×
        // 1000 target keeps the height and gives cw 600, so crop_x is 100.
        if (W / H > tw / th) cw = std::clamp<std::uint32_t>(round_u32(H * tw / th), 1, width);
        else ch = std::clamp<std::uint32_t>(round_u32(W * th / tw), 1, height);
        as_it_is();
        plan.crop = true;
        plan.crop_x = (width - cw) / 2, plan.crop_y = (height - ch) / 2, plan.crop_width = cw, plan.crop_height = ch;
        return plan;
      }
      // ceil_u32 drops a tiny fraction, so the max with the target side guarantees that the crop
      // still fits inside the resampled image.
      resample(std::max(ceil_u32(W * s), *p.width), std::max(ceil_u32(H * s), *p.height));
      plan.crop = true;
      plan.crop_width = *p.width, plan.crop_height = *p.height;
      // The min keeps the unsigned subtraction from wrapping below zero.
      plan.crop_x = (plan.width - std::min(plan.width, *p.width)) / 2;
      plan.crop_y = (plan.height - std::min(plan.height, *p.height)) / 2;
      return plan;
    }
  }
  return plan;
}

Result<Image> apply_fit(const Image& src, std::uint32_t width, std::uint32_t height, const FitPlan& plan) {
  if (!plan.ok) return dims();
  Image resampled;
  const Image* at = &src;
  if (plan.resample) {
    // `src` may be a smaller decode of the width × height image, never smaller than the plan.
    if (src.width < plan.width || src.height < plan.height) return Err{"err.internal"};
    // A cut of a resampled image: only the part kept is resampled.
    if (plan.crop) return resize_region(src, plan.width, plan.height, plan.crop_x, plan.crop_y, plan.crop_width, plan.crop_height);
    auto r = resize_to(src, plan.width, plan.height);
    if (!r) return r;
    resampled = std::move(r).value();
    at = &resampled;
  } else if (src.width != width || src.height != height) {
    return Err{"err.internal"};  // the preset needs the source at its own resolution
  }
  // Only a source at its own resolution is cut here; a plan that both resamples and crops has
  // returned through resize_region.
  if (plan.crop) return crop(*at, plan.crop_x, plan.crop_y, plan.crop_width, plan.crop_height);
  if (at == &src) return src;
  return resampled;
}

Result<Image> fit_image(const Image& src, const ExportPreset& p) {
  return apply_fit(src, src.width, src.height, plan_fit(src.width, src.height, p));
}

Result<EncodedBytes> encode_for(const Image& image, const ExportPreset& p) {
  switch (p.format) {
    case OutFormat::Jpeg: return encode_jpeg(image, p.quality);
    case OutFormat::Png: return encode_png(image);
    case OutFormat::Webp: return encode_webp(image, p.quality);
  }
  return Err{"err.internal"};
}

// The source is its own full image here, so the size check in apply_fit holds for plans that don't
// resample.
ExportResult run_preset(const Image& source, const ExportPreset& p, std::string_view src_path, std::uint64_t bytes_in,
                        const std::filesystem::path& out_dir, std::string_view stem) {
  return run_preset(source, source.width, source.height, p, src_path, bytes_in, out_dir, stem);
}

ExportResult run_preset(const Image& source, std::uint32_t full_width, std::uint32_t full_height,
                        const ExportPreset& p, std::string_view src_path, std::uint64_t bytes_in,
                        const std::filesystem::path& out_dir, std::string_view stem) {
  ExportResult r;
  r.presetId = p.id;
  r.presetName = p.name;
  r.srcPath = std::string(src_path);
  r.bytesIn = bytes_in;
  // A failed result still carries the preset, source path and input size set above, so the caller
  // can tell which export it belongs to.
  auto fail = [&](std::string key) {
    r.error = std::move(key);
    return r;
  };
  auto target = apply_fit(source, full_width, full_height, plan_fit(full_width, full_height, p));
  if (!target) return fail(target.error());
  auto encoded = encode_for(*target, p);
  if (!encoded) return fail(encoded.error());
  std::error_code ec;
  // The folder is touched only after encoding has succeeded, so a preset with bad dimensions
  // creates no directory. An embedded NUL would end the path early in system calls.
  if (out_dir.empty() || out_dir.native().find('\0') != std::string::npos) return fail("err.outDir");
  std::filesystem::create_directories(out_dir, ec);
  // Nothing is created for a path that already exists, so its type is checked as well.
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

/*
 * Resamples 8-bit RGBA images and single channels with a separable filter, and cuts rectangles out
 * of images. The RGBA resizes go through resize_with, which checks the sizes and turns an
 * allocation failure while filtering into an error; resize_channel calls convolve directly. There
 * the weights of both axes are computed first, then source rows are loaded as floats, filtered
 * across, summed down and stored as bytes. Transparent images are averaged with colour multiplied
 * by alpha, which is undone on storing. No state is kept between calls.
 */
#include "imaging/resize.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace pixmora::imaging {

namespace {

enum class Kernel { Lanczos3, Triangle };

double sinc(double x) {
  // The limit at zero; the division below would give not-a-number.
  if (x == 0.0) return 1.0;
  x *= M_PI;
  return std::sin(x) / x;
}

// The distance is in units of the filter's own width, already divided by filter_scale. Triangle
// falls in a straight line, so 0.25 gives 0.75. Lanczos3 goes negative in places, so weighted sums
// can leave 0..255 and must be clamped when stored.
double kernel_value(Kernel k, double x) {
  x = std::fabs(x);
  if (k == Kernel::Triangle) return x < 1.0 ? 1.0 - x : 0.0;
  return x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

double kernel_support(Kernel k) { return k == Kernel::Triangle ? 1.0 : 3.0; }

// Per output coordinate: the first source index and normalised weights.
struct Weights {
  // The first three vectors have one entry per output coordinate. The weights of all windows lie
  // end to end in `w`, where window i takes count[i] values from offset[i].
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> count;
  std::vector<std::uint32_t> offset;  // into `w`
  std::vector<float> w;
  std::uint32_t max_count = 0;
};

// Example with Triangle, 4 source pixels to 2: ratio, scale and support are all 2. Output 0 has
// its centre at 1.0, and its window is cut to source 0..2. The raw weights are 0.75, 0.75 and
// 0.25, with a sum of 1.75, so they are stored as about 0.43, 0.43 and 0.14.
Weights make_weights(Kernel kernel, std::uint32_t src, std::uint32_t dst) {
  Weights out;
  out.start.resize(dst);
  out.count.resize(dst);
  out.offset.resize(dst);
  const double ratio = double(src) / dst;
  // When shrinking, the filter is widened by the ratio so that source pixels between the output
  // centres still count. When enlarging it keeps its own width and interpolates.
  const double filter_scale = std::max(1.0, ratio);
  const double support = kernel_support(kernel) * filter_scale;
  std::vector<double> tmp;
  for (std::uint32_t i = 0; i < dst; ++i) {
    // Pixel centres lie at half coordinates, which keeps the result from shifting against the
    // source.
    const double center = (i + 0.5) * ratio;
    std::int64_t left = static_cast<std::int64_t>(std::floor(center - support));
    std::int64_t right = static_cast<std::int64_t>(std::ceil(center + support));
    left = std::max<std::int64_t>(left, 0);
    right = std::min<std::int64_t>(right, src);
    // A window left empty by the clamping falls back to one source pixel inside the image.
    if (right <= left) right = std::min<std::int64_t>(left + 1, src), left = right - 1;
    tmp.clear();
    double sum = 0;
    for (std::int64_t j = left; j < right; ++j) {
      double v = kernel_value(kernel, (j + 0.5 - center) / filter_scale);
      tmp.push_back(v);
      sum += v;
    }
    // Trim zero weights at both ends so the loops stay short.
    std::size_t a = 0, b = tmp.size();
    while (b - a > 1 && tmp[a] == 0.0) ++a;
    while (b - a > 1 && tmp[b - 1] == 0.0) --b;
    // Guards the division below. Dividing by the sum makes the weights add up to 1, so a flat area
    // keeps its value even at the borders, where part of the window is cut off.
    if (sum == 0.0) sum = 1.0;
    out.start[i] = static_cast<std::uint32_t>(left + std::int64_t(a));
    out.count[i] = static_cast<std::uint32_t>(b - a);
    out.offset[i] = static_cast<std::uint32_t>(out.w.size());
    for (std::size_t k = a; k < b; ++k) out.w.push_back(static_cast<float>(tmp[k] / sum));
    out.max_count = std::max(out.max_count, out.count[i]);
  }
  return out;
}

// Four floats (one RGBA pixel) and eight floats at once; the compiler maps
// them onto the vector registers of each variant below.
typedef float V4 __attribute__((vector_size(16)));
typedef float V8 __attribute__((vector_size(32)));

template <class V>
inline V load(const float* p) {
  // Copying with memcpy allows any float address; reading through a cast pointer would demand
  // vector alignment.
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Each output pixel: its weights times the source pixels of its window, summed
// in window order (the same sums as one float at a time, only side by side).
// Built for AVX2 as well; the loader picks the variant the processor runs.
__attribute__((target_clones("avx2", "default"))) void convolve_row4(const float* __restrict in,
                                                                      float* __restrict out, const Weights& wx,
                                                                      std::uint32_t dst_w) {
  for (std::uint32_t x = 0; x < dst_w; ++x) {
    const float* wk = wx.w.data() + wx.offset[x];
    const float* src = in + std::size_t(wx.start[x]) * 4;
    V4 acc = {0, 0, 0, 0};
    for (std::uint32_t k = 0; k < wx.count[x]; ++k) acc += wk[k] * load<V4>(src + std::size_t(k) * 4);
    std::memcpy(out + std::size_t(x) * 4, &acc, sizeof acc);
  }
}

__attribute__((target_clones("avx2", "default"))) void convolve_row1(const float* __restrict in,
                                                                      float* __restrict out, const Weights& wx,
                                                                      std::uint32_t dst_w) {
  for (std::uint32_t x = 0; x < dst_w; ++x) {
    const float* wk = wx.w.data() + wx.offset[x];
    const float* src = in + wx.start[x];
    float acc = 0;
    for (std::uint32_t k = 0; k < wx.count[x]; ++k) acc += wk[k] * src[k];
    out[x] = acc;
  }
}

// One output row of the vertical pass: the weighted sum of its window's rows,
// eight values at a time, each row read once.
__attribute__((target_clones("avx2", "default"))) void weighted_rows(float* __restrict out,
                                                                      const float* const* rows, const float* w,
                                                                      std::uint32_t taps, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    V8 acc = {0, 0, 0, 0, 0, 0, 0, 0};
    for (std::uint32_t k = 0; k < taps; ++k) acc += w[k] * load<V8>(rows[k] + i);
    std::memcpy(out + i, &acc, sizeof acc);
  }
  // The values left over when n is not a multiple of 8: a row of 3 RGBA pixels has 12 floats, 8
  // handled above and 4 here.
  for (; i < n; ++i) {
    float acc = 0;
    for (std::uint32_t k = 0; k < taps; ++k) acc += w[k] * rows[k][i];
    out[i] = acc;
  }
}

__attribute__((target_clones("avx2", "default"))) void bytes_to_floats(const std::uint8_t* __restrict src,
                                                                        float* __restrict out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = src[i];
}

// Source row → floats; RGBA colour premultiplied (0..255 scale) when asked.
template <int C>
void load_row(const std::uint8_t* src, float* out, std::uint32_t w, bool premultiply) {
  const std::size_t n = std::size_t(w) * C;
  if (!(C == 4 && premultiply)) return bytes_to_floats(src, out, n);
  if (C == 4 && premultiply) {
    // Scaling colour by alpha keeps the unseen colour of transparent pixels from bleeding into
    // their neighbours. Red 200 at alpha 128 becomes about 100.4; alpha itself stays as it is.
    for (std::size_t i = 0; i < n; i += 4) {
      float a = src[i + 3];
      float f = a * (1.0f / 255.0f);
      out[i] = src[i] * f, out[i + 1] = src[i + 1] * f, out[i + 2] = src[i + 2] * f, out[i + 3] = a;
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = src[i];
  }
}

// Rounded and clamped to 0..255 (not-a-number gives 0), without branches so whole rows vectorise.
inline std::uint8_t to_byte(float v) {
  float c = v > 0.0f ? v : 0.0f;
  c = c < 255.0f ? c : 255.0f;
  // The clamping has to come before this cast, since converting a float outside the range of int
  // is undefined.
  return static_cast<std::uint8_t>(static_cast<int>(c + 0.5f));
}

template <int C>
void store_row(const float* acc, std::uint8_t* out, std::uint32_t w, bool premultiplied) {
  const std::size_t n = std::size_t(w) * C;
  if (C == 4 && premultiplied) {
    for (std::size_t i = 0; i < n; i += 4) {
      // Undoes the scaling of load_row: red 100.4 at alpha 128 is multiplied by 255 / 128 and
      // gives 200 again. Alpha is clamped first because the filter can overshoot.
      float a = std::clamp(acc[i + 3], 0.0f, 255.0f);
      std::uint8_t ab = to_byte(a);
      out[i + 3] = ab;
      // An alpha that rounds to 0 gets black, which also avoids dividing by zero or by a tiny
      // value.
      if (ab == 0) {
        out[i] = out[i + 1] = out[i + 2] = 0;
        continue;
      }
      float f = 255.0f / a;
      out[i] = to_byte(acc[i] * f), out[i + 1] = to_byte(acc[i + 1] * f), out[i + 2] = to_byte(acc[i + 2] * f);
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = to_byte(acc[i]);
  }
}

// Separable convolution: rows are filtered horizontally as the vertical pass
// first needs them and kept in a ring of as many rows as the widest vertical
// window, so memory stays at a few rows besides the output.
// The part of the output a caller keeps: columns x .. x + w, rows y .. y + h.
struct OutputPart {
  // A width of 0 stands for the whole output, so callers that want an empty part must stop before
  // passing it on.
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
};

// The windows of output coordinates first .. first + n.
Weights slice(const Weights& all, std::uint32_t first, std::uint32_t n) {
  Weights part;
  part.start.assign(all.start.begin() + first, all.start.begin() + first + n);
  part.count.assign(all.count.begin() + first, all.count.begin() + first + n);
  part.offset.assign(all.offset.begin() + first, all.offset.begin() + first + n);
  // The weights are copied whole because the offsets still count from the start of the full list.
  part.w = all.w;
  for (std::uint32_t c : part.count) part.max_count = std::max(part.max_count, c);
  return part;
}

template <int C>
void convolve(Kernel kernel, const std::uint8_t* src, std::uint32_t sw, std::uint32_t sh, std::uint8_t* dst,
              std::uint32_t dw, std::uint32_t dh, bool premultiply, OutputPart region = {}) {
  if (region.w == 0) region = {0, 0, dw, dh};
  // Weights are made for the full output width and then sliced, so a part has the same pixels as
  // that area of a complete resize.
  const Weights wx = slice(make_weights(kernel, sw, dw), region.x, region.w);
  const Weights wy = make_weights(kernel, sh, dh);
  const std::uint32_t cap = std::max<std::uint32_t>(wy.max_count, 1);
  const std::size_t row_floats = std::size_t(region.w) * C;
  std::vector<float> ring(row_floats * cap);
  std::vector<float> line(std::size_t(sw) * C);
  std::vector<float> acc(row_floats);
  std::vector<const float*> window(cap);
  // With the width unchanged and all columns kept, there is nothing to filter across, and rows are
  // loaded straight into the ring.
  const bool same_width = sw == dw && region.w == dw;
  // `next` is the first source row not yet loaded. It only moves forward, so a row is loaded and
  // filtered at most once.
  std::uint32_t next = wy.start[region.y];
  for (std::uint32_t y = region.y; y < region.y + region.h; ++y) {
    const std::uint32_t end = wy.start[y] + wy.count[y];
    for (; next < end; ++next) {
      float* slot = ring.data() + std::size_t(next % cap) * row_floats;
      const std::uint8_t* s = src + std::size_t(next) * sw * C;
      if (same_width) {
        load_row<C>(s, slot, sw, premultiply);
      } else {
        load_row<C>(s, line.data(), sw, premultiply);
        if constexpr (C == 4) convolve_row4(line.data(), slot, wx, region.w);
        else convolve_row1(line.data(), slot, wx, region.w);
      }
    }
    // Source row r sits in slot r % cap. A window spans at most cap consecutive rows, so no two of
    // them share a slot: with cap 6, rows 4 to 9 lie in slots 4, 5, 0, 1, 2, 3. The pointers put
    // them back in window order.
    for (std::uint32_t k = 0; k < wy.count[y]; ++k)
      window[k] = ring.data() + std::size_t((wy.start[y] + k) % cap) * row_floats;
    weighted_rows(acc.data(), window.data(), wy.w.data() + wy.offset[y], wy.count[y], row_floats);
    // The destination holds the region alone, so its rows count from region.y.
    store_row<C>(acc.data(), dst + std::size_t(y - region.y) * region.w * C, region.w, premultiply);
  }
}

Result<Image> resize_with(Kernel kernel, const Image& image, std::uint32_t width, std::uint32_t height,
                          OutputPart region = {}) {
  if (width == 0 || height == 0) return Err{"err.resize: the target size has a zero side"};
  if (region.w == 0) region = {0, 0, width, height};
  // An unchanged size skips the filter, so the pixels come through exactly, as a copy or a crop.
  if (width == image.width && height == image.height)
    return region.w == width && region.h == height ? image : crop(image, region.x, region.y, region.w, region.h);
  if (image.width == 0 || image.height == 0 || image.rgba.size() != image.pixels() * 4)
    return Err{"err.resize: the source image is empty"};
  Image out;
  out.width = region.w;
  out.height = region.h;
  try {
    out.rgba.resize(std::size_t(region.w) * region.h * 4);
    // Premultiplying is asked for only when some pixel is not opaque; other images take the
    // plainer path.
    convolve<4>(kernel, image.rgba.data(), image.width, image.height, out.rgba.data(), width, height,
                image.has_alpha(), region);
  } catch (const std::bad_alloc&) {
    return Err{"err.resize: out of memory"};
  }
  return out;
}

}  // namespace

Result<Image> resize_to(const Image& image, std::uint32_t width, std::uint32_t height) {
  return resize_with(Kernel::Lanczos3, image, width, height);
}

Result<Image> resize_region(const Image& image, std::uint32_t width, std::uint32_t height, std::uint32_t x,
                            std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  // The offsets are clamped first so that the subtractions cannot wrap below zero. With a target
  // width of 100, x 90 and w 20, w becomes 10.
  x = std::min(x, width), y = std::min(y, height);
  w = std::min(w, width - x), h = std::min(h, height - y);
  // Must be caught here, because resize_with would take a zero width as a request for the whole
  // image.
  if (w == 0 || h == 0) return Err{"err.resize: the target size has a zero side"};
  return resize_with(Kernel::Lanczos3, image, width, height, OutputPart{x, y, w, h});
}

Result<Image> resize_triangle(const Image& image, std::uint32_t width, std::uint32_t height) {
  return resize_with(Kernel::Triangle, image, width, height);
}

// `src` must hold sw * sh bytes without gaps. With an empty source the result still has dw * dh
// bytes, all zero.
std::vector<std::uint8_t> resize_channel(const std::uint8_t* src, std::uint32_t sw, std::uint32_t sh,
                                         std::uint32_t dw, std::uint32_t dh) {
  std::vector<std::uint8_t> out(std::size_t(dw) * dh);
  if (sw == dw && sh == dh) {
    std::memcpy(out.data(), src, out.size());
    return out;
  }
  if (!sw || !sh || !dw || !dh) return out;
  convolve<1>(Kernel::Triangle, src, sw, sh, out.data(), dw, dh, false);
  return out;
}

// The rectangle is cut to what lies inside the image, so the result may be smaller than asked for,
// or empty.
Image crop(const Image& image, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  x = std::min(x, image.width);
  y = std::min(y, image.height);
  width = std::min(width, image.width - x);
  height = std::min(height, image.height - y);
  Image out;
  out.width = width;
  out.height = height;
  out.rgba.resize(std::size_t(width) * height * 4);
  for (std::uint32_t r = 0; r < height; ++r)
    std::memcpy(out.rgba.data() + std::size_t(r) * width * 4,
                image.rgba.data() + (std::size_t(y + r) * image.width + x) * 4, std::size_t(width) * 4);
  return out;
}

// Sides shorter than asked for are kept, not padded. An odd surplus leaves the extra pixel on the
// right or bottom: cutting 101 to 50 starts at 25 and drops 26 at the far end.
Image center_crop(const Image& image, std::uint32_t width, std::uint32_t height) {
  const std::uint32_t w = std::min(image.width, width), h = std::min(image.height, height);
  return crop(image, (image.width - w) / 2, (image.height - h) / 2, w, h);
}

}  // namespace pixmora::imaging

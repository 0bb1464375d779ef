/*
 * Cuts foreground subjects out of images with a segmenter, and lets a caller pick a single one by
 * pixel. Background removal decodes the text, asks for a mask, scales it to the image and
 * multiplies it into alpha, then encodes a PNG; batch export joins at remove_bg_image with an
 * image already decoded. Picking takes two steps: select_subject stores pixels and a label map in
 * a slot, and subject_pick reads them, so a pick with nothing stored fails. The slot's mutex
 * guards that state, and the commands hand the heavy work to the runtime's blocking pool.
 */
#include "bg/bg.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/inline_commands.hpp"
#include "imaging/cache_key.hpp"
#include "imaging/decode.hpp"
#include "imaging/encode.hpp"
#include "imaging/resize.hpp"

namespace pixmora::bg {

using imaging::Err;
using imaging::Image;
using imaging::Result;
using nlohmann::json;

// Built on first use; the language makes that initialisation thread-safe.
SubjectSlot& SUBJECT() {
  static SubjectSlot slot;
  return slot;
}

// Returns shared ownership, so the segmenter outlives the caller's work. A SegmenterChoice that
// holds null falls through to OpenCV's.
std::shared_ptr<platform::ForegroundSegmenter> segmenter_of(app::App& app) {
  if (auto* choice = app.try_state<SegmenterChoice>(); choice && choice->segmenter) return choice->segmenter;
  return platform::opencv_segmenter();
}

// Copies a possibly padded one-channel buffer into tightly packed bytes. With scale_float, floats
// count as 0..1 and are stretched to 0..255, as a mask needs. Without it they are only rounded,
// which keeps instance labels: 2.0 stays 2, where stretching would turn every label from 1 up into
// 255. 8-bit input is copied unchanged either way.
Result<Mask> read_component_buffer(const platform::ComponentBuffer& b, bool scale_float) {
  if (b.width == 0 || b.height == 0) return Err{"bgErr.noSubject"};
  const bool is8 = b.format == platform::kFormatOneComponent8;
  const bool is_float = b.format == platform::kFormatOneComponent32Float;
  if (!is8 && !is_float) {
    char code[16];
    std::snprintf(code, sizeof code, "%x", b.format);
    return Err{std::string("bgErr.mask: format ") + code};
  }
  if (!b.lockable) return Err{"bgErr.mask"};
  const std::size_t row_bytes = std::size_t(b.width) * (is8 ? 1 : 4);
  // The last row may come without padding: a 3 × 2 8-bit buffer with stride 4 needs 4 + 3 = 7
  // bytes, not 8.
  if (b.stride < row_bytes || b.bytes.size() < b.stride * (b.height - 1) + row_bytes) return Err{"err.internal"};
  Mask m;
  m.width = b.width;
  m.height = b.height;
  m.values.resize(std::size_t(b.width) * b.height);
  for (std::uint32_t y = 0; y < b.height; ++y) {
    const std::uint8_t* row = b.bytes.data() + b.stride * y;
    std::uint8_t* out = m.values.data() + std::size_t(y) * b.width;
    if (is8) {
      std::memcpy(out, row, b.width);
      continue;
    }
    for (std::uint32_t x = 0; x < b.width; ++x) {
      float v;
      // The row bytes need not be aligned for a float, so each value is copied out instead of read
      // through a cast pointer.
      std::memcpy(&v, row + std::size_t(x) * 4, 4);
      // NaN would pass through std::clamp unchanged and has no defined rounding, so it becomes
      // background first.
      if (std::isnan(v)) v = 0;
      const float s = scale_float ? std::clamp(v, 0.0f, 1.0f) * 255.0f : std::clamp(v, 0.0f, 255.0f);
      out[x] = static_cast<std::uint8_t>(std::lround(s));
    }
  }
  return m;
}

// Segments the image, or a reduced copy when its longer side exceeds kAnalysisSide: 4096 × 1024 is
// analysed as 2048 × 512. The mask may therefore be smaller than the input, and callers have to
// scale it back.
Result<MaskRequest> run_mask_request(platform::ForegroundSegmenter& segmenter, const Image& image) {
  const std::uint32_t longer = std::max(image.width, image.height);
  const Image* analysed = &image;
  Image scaled;
  if (longer > kAnalysisSide) {
    const double s = double(kAnalysisSide) / longer;
    // The lower limit of 1 matters for very thin images: 10000 × 2 scales the short side to 0.41,
    // which rounds to 0.
    auto side = [&](std::uint32_t v) { return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(v * s))); };
    auto r = imaging::resize_triangle(image, side(image.width), side(image.height));
    if (!r) return Err{"bgErr.vision"};
    scaled = std::move(r).value();
    analysed = &scaled;
  }
  auto outcome = segmenter.perform(*analysed);
  // The segmenter's own error text is dropped for one code. A null observation is a different
  // case: the analysis worked but found nothing.
  if (std::holds_alternative<std::string>(outcome)) return Err{"bgErr.vision"};
  auto& observation = std::get<std::unique_ptr<platform::ForegroundObservation>>(outcome);
  if (!observation) return Err{"bgErr.noSubject"};
  return MaskRequest{std::move(observation), analysed->width, analysed->height};
}

// The input stays untouched: alpha changes in a copy, and the colour bytes keep their values even
// where alpha drops to 0.
Result<Cutout> remove_bg_image(platform::ForegroundSegmenter& segmenter, const Image& image, bool trim) {
  if (image.width == 0 || image.height == 0) return Err{"err.decode"};
  auto request = run_mask_request(segmenter, image);
  if (!request) return request.err();
  auto buffer = request->observation->scaled_mask_all_instances();
  if (auto* why = std::get_if<std::string>(&buffer)) return Err{"bgErr.mask: " + *why};
  auto mask = read_component_buffer(std::get<platform::ComponentBuffer>(buffer), true);
  if (!mask) return mask.err();
  std::vector<std::uint8_t> values = std::move(mask->values);
  // Only the vector was moved out of the mask, so its width and height are still valid here.
  if (mask->width != image.width || mask->height != image.height)
    values = imaging::resize_channel(values.data(), mask->width, mask->height, image.width, image.height);

  Cutout out;
  out.image = image;
  // The box starts inverted, so the first covered pixel sets all four sides; it has no meaning
  // until `any` is true.
  std::uint32_t x0 = image.width, y0 = image.height, x1 = 0, y1 = 0;
  bool any = false;
  std::uint8_t* px = out.image.rgba.data();
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::size_t i = std::size_t(y) * image.width + x;
      // Mask 128 over alpha 200 gives 25600 / 255 = 100, so a pixel never gets more opaque than it
      // was. The threshold is compared with the undivided product: 2294 leaves alpha 8 in the
      // image but does not count as covered.
      const unsigned product = unsigned(values[i]) * px[i * 4 + 3];
      px[i * 4 + 3] = static_cast<std::uint8_t>(product / 255);
      if (product >= kCoveredProduct) {
        any = true;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    }
  if (!any) return Err{"bgErr.noSubject"};
  if (trim) {
    // Both ends of the box are inclusive, hence the + 1: a single covered pixel at x = 5 gives
    // width 1.
    out.image = imaging::crop(out.image, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    out.x = x0;
    out.y = y0;
  }
  return out;
}

namespace {

// Folds every failure into err.decode and refuses empty images, so callers can rely on both sides
// being at least 1.
Result<Image> decode_text(std::string_view text) {
  auto bytes = app::decode_base64(imaging::strip_png_data_url(text));
  if (!bytes) return Err{"err.decode"};
  auto image = imaging::decode_builtin_only(*bytes);
  if (!image || image->width == 0 || image->height == 0) return Err{"err.decode"};
  return image;
}

}  // namespace

// The offsets place the cut-out within the decoded image; without trim they stay 0.
Result<RemoveBgResult> remove_background(platform::ForegroundSegmenter& segmenter, std::string_view text, bool trim) {
  auto image = decode_text(text);
  if (!image) return image.err();
  auto cut = remove_bg_image(segmenter, *image, trim);
  if (!cut) return cut.err();
  auto png = imaging::encode_png(cut->image);
  if (!png) return png.err();
  return RemoveBgResult{imaging::base64_encode(*png), cut->x, cut->y, cut->image.width, cut->image.height};
}

// The lock is taken only when the new state is complete. A slow segmentation thus holds up no
// pick, and a failed one leaves the previous selection in place.
Result<SubjectInfo> select_subject(platform::ForegroundSegmenter& segmenter, SubjectSlot& slot, std::string_view text) {
  auto image = decode_text(text);
  if (!image) return image.err();
  auto request = run_mask_request(segmenter, *image);
  if (!request) return request.err();
  auto map = read_component_buffer(request->observation->instance_mask(), false);
  if (!map) return map.err();
  // The label map keeps its own size, which may be below the image's; subject_pick converts
  // between the two.
  SubjectState state{std::move(image->rgba), image->width, image->height, std::move(map->values), map->width,
                     map->height};
  SubjectInfo info{state.width, state.height};
  std::lock_guard lock(slot.mutex);
  slot.state = std::move(state);
  return info;
}

namespace {

// Accepts exactly six hex digits in either case after any number of '#': "#FF8000" gives 255, 128,
// 0, while "#fff" gives nothing.
std::optional<std::array<std::uint8_t, 3>> parse_colour(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view s = *text;
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  if (s.size() != 6) return std::nullopt;
  std::array<std::uint8_t, 3> c{};
  for (int i = 0; i < 3; ++i) {
    unsigned v = 0;
    for (int k = 0; k < 2; ++k) {
      char ch = s[i * 2 + k];
      int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + unsigned(d);
    }
    c[i] = static_cast<std::uint8_t>(v);
  }
  return c;
}

constexpr std::array<std::uint8_t, 3> kAccent = {232, 168, 124};  // "#e8a87c"
// The alpha of a fully selected preview pixel, on the 0..255 scale.
constexpr unsigned kPreviewOpacity = 70;

}  // namespace

// Selects all pixels with the label found at (x, y), given in image pixels. Label 0 is treated
// like the others, so a point on the background selects the background.
Result<SubjectCutout> subject_pick(SubjectSlot& slot, std::uint32_t x, std::uint32_t y, std::string_view action,
                                   const std::optional<std::string>& color) {
  Image result;
  SubjectCutout out;
  {
    std::lock_guard lock(slot.mutex);
    if (!slot.state) return Err{"selErr.notPrepared"};
    const SubjectState& s = *slot.state;
    if (s.map_width == 0 || s.map_height == 0) return Err{"bgErr.noSubject"};
    // With a 4000 wide image and a 2048 wide map, x = 1000 lands on 1000 * 2048 / 4000 = 512. The
    // product is 64 bits wide and cannot overflow, and points past the edge fall on the last
    // column.
    const std::uint64_t mx = std::min<std::uint64_t>(s.map_width - 1, std::uint64_t(x) * s.map_width / std::max(s.width, 1u));
    const std::uint64_t my = std::min<std::uint64_t>(s.map_height - 1, std::uint64_t(y) * s.map_height / std::max(s.height, 1u));
    if (s.labels.size() < std::size_t(s.map_width) * s.map_height) return Err{"err.internal"};
    const std::uint8_t label = s.labels[my * s.map_width + mx];
    std::vector<std::uint8_t> region(std::size_t(s.map_width) * s.map_height);
    // Made a 0/255 mask before any scaling: a blend of labels 1 and 3 would read as 2, another
    // subject, while blended mask values only soften the edge.
    for (std::size_t i = 0; i < region.size(); ++i) region[i] = s.labels[i] == label ? 255 : 0;
    if (s.map_width != s.width || s.map_height != s.height)
      region = imaging::resize_channel(region.data(), s.map_width, s.map_height, s.width, s.height);

    std::uint32_t x0 = s.width, y0 = s.height, x1 = 0, y1 = 0;
    bool any = false;
    for (std::uint32_t yy = 0; yy < s.height; ++yy)
      for (std::uint32_t xx = 0; xx < s.width; ++xx)
        if (region[std::size_t(yy) * s.width + xx] > kRegionThreshold) {
          any = true;
          x0 = std::min(x0, xx), x1 = std::max(x1, xx), y0 = std::min(y0, yy), y1 = std::max(y1, yy);
        }
    if (!any) return Err{"bgErr.noSubject"};
    out = SubjectCutout{std::nullopt, x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    // The box alone needs no pixels, so this action ends before any copy or encoding. The others
    // return the same box, but their PNG has the full image size.
    if (action == "bbox") return out;

    result.width = s.width;
    result.height = s.height;
    const std::size_t n = std::size_t(s.width) * s.height;
    if (action == "preview") {
      result.rgba.resize(n * 4);
      for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* p = result.rgba.data() + i * 4;
        p[0] = kAccent[0], p[1] = kAccent[1], p[2] = kAccent[2];
        p[3] = static_cast<std::uint8_t>(region[i] * kPreviewOpacity / 255);
      }
    } else if (action == "keep" || action == "erase" || action == "fill") {
      if (s.pixels.size() != n * 4) return Err{"err.internal"};
      // Edits a copy, so the slot stays ready for further picks.
      result.rgba = s.pixels;
      const auto colour = parse_colour(color).value_or(kAccent);
      for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* p = result.rgba.data() + i * 4;
        const unsigned m = region[i];
        // Keep and erase follow the mask's soft edge: m = 128 on an opaque pixel leaves alpha 128
        // or 127. Fill has a hard edge and paints opaque colour wherever m exceeds the threshold.
        if (action == "keep") p[3] = static_cast<std::uint8_t>(m * p[3] / 255);
        else if (action == "erase") p[3] = static_cast<std::uint8_t>((255 - m) * p[3] / 255);
        else if (m > kRegionThreshold) p[0] = colour[0], p[1] = colour[1], p[2] = colour[2], p[3] = 255;
      }
    } else {
      return Err{"err.internal"};
    }
  }
  // Encoded after the map is released: picks and new maps need not wait for it.
  if (result.rgba.size() != result.pixels() * 4) return Err{"err.internal"};
  auto png = imaging::encode_png(result);
  if (!png) return Err{"err.internal"};
  out.pngBase64 = imaging::base64_encode(*png);
  return out;
}

json to_json(const RemoveBgResult& r) {
  return json{{"pngBase64", r.pngBase64}, {"offsetX", r.offsetX}, {"offsetY", r.offsetY}, {"width", r.width},
              {"height", r.height}};
}

// The key is present even without an image; its value is then null.
json to_json(const SubjectCutout& r) {
  return json{{"pngBase64", r.pngBase64 ? json(*r.pngBase64) : json(nullptr)},
              {"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

// The lambda captures the text by reference; that holds because blocking hands back the result, so
// the call's arguments outlive the work.
app::Outcome cmd_remove_bg(const app::Call& call) {
  auto segmenter = segmenter_of(call.app());
  const std::string& text = call.value("pngBase64").get_ref<const std::string&>();
  const bool trim = call.boolean("trim");
  auto r = call.app().runtime().blocking([&] { return remove_background(*segmenter, text, trim); });
  if (!r) return app::Outcome::err(r.error());
  return app::Outcome::ok(to_json(*r));
}

app::Outcome cmd_select_subject(const app::Call& call) {
  auto segmenter = segmenter_of(call.app());
  const std::string& text = call.value("pngBase64").get_ref<const std::string&>();
  auto r = call.app().runtime().blocking([&] { return select_subject(*segmenter, SUBJECT(), text); });
  if (!r) return app::Outcome::err(r.error());
  return app::Outcome::ok(json{{"width", r->width}, {"height", r->height}});
}

// The colour has an effect for "fill" alone, and one that does not parse is replaced by the accent
// colour.
app::Outcome cmd_subject_pick(const app::Call& call) {
  const auto x = static_cast<std::uint32_t>(call.integer("x"));
  const auto y = static_cast<std::uint32_t>(call.integer("y"));
  const std::string action = call.str("action");
  const auto color = call.opt_str("color");
  // Full-size PNG encoding takes long: done on the blocking pool.
  auto r = call.app().runtime().blocking([&] { return subject_pick(SUBJECT(), x, y, action, color); });
  if (!r) return app::Outcome::err(r.error());
  return app::Outcome::ok(to_json(*r));
}

}  // namespace pixmora::bg

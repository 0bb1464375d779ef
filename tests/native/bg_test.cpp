// Background removal and subject selection: the mask interface with a
// scripted segmenter, and the OpenCV segmenter on photo-like scenes.
#include <gtest/gtest.h>

#include <thread>

#include <cmath>
#include <cstring>
#include <random>

#include "app/inline_commands.hpp"
#include "bg/bg.hpp"
#include "harness.hpp"
#include "imaging/cache_key.hpp"
#include "imaging/decode.hpp"
#include "imaging/encode.hpp"
#include "imaging_fixtures.hpp"
#include "platform/foreground_fake.hpp"

namespace {

using namespace pixmora;
using namespace pixmora::test;
using imaging::Image;
using json = nlohmann::json;
using platform::ComponentBuffer;
using platform::FakeSegmenter;

// Subject: a rectangle of the analysed image given in fractions.
FakeSegmenter::LabelFn box(double x0, double y0, double x1, double y1, std::uint8_t label = 1) {
  return [=](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) -> std::uint8_t {
    double fx = (x + 0.5) / w, fy = (y + 0.5) / h;
    return fx >= x0 && fx < x1 && fy >= y0 && fy < y1 ? label : 0;
  };
}

Image decode_b64(const std::string& text) {
  auto bytes = app::decode_base64(text);
  EXPECT_TRUE(bytes);
  auto img = imaging::decode_builtin_only(*bytes);
  EXPECT_TRUE(img.ok());
  return img.ok() ? std::move(img).value() : Image{};
}

std::string b64_png(const Image& img) { return imaging::base64_encode(*imaging::encode_png(img)); }

TEST(BgMasks, ReadingComponentBuffers) {
  ComponentBuffer eight{platform::kFormatOneComponent8, 3, 2, 4, {1, 2, 3, 99, 4, 5, 6, 99}};
  auto m = bg::read_component_buffer(eight, true);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->values, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));  // the stride's padding is skipped

  ComponentBuffer f{platform::kFormatOneComponent32Float, 4, 1, 16, std::vector<std::uint8_t>(16)};
  const float values[4] = {-0.5f, 0.5f, 1.7f, 200.4f};
  std::memcpy(f.bytes.data(), values, 16);
  EXPECT_EQ(bg::read_component_buffer(f, true)->values, (std::vector<std::uint8_t>{0, 128, 255, 255}));
  EXPECT_EQ(bg::read_component_buffer(f, false)->values, (std::vector<std::uint8_t>{0, 1, 2, 200}));

  struct Case {
    ComponentBuffer b;
    std::string error;
  } cases[] = {
      {{platform::kFormatOneComponent8, 0, 2, 4, {}}, "bgErr.noSubject"},
      {{0x42475241, 2, 2, 8, std::vector<std::uint8_t>(16)}, "bgErr.mask: format 42475241"},
      {{platform::kFormatOneComponent8, 2, 2, 2, {1, 2, 3, 4}, false}, "bgErr.mask"},
      {{platform::kFormatOneComponent8, 2, 2, 2, {1, 2, 3}}, "err.internal"},
  };
  for (const auto& c : cases) EXPECT_EQ(bg::read_component_buffer(c.b, true).error(), c.error);
}

TEST(BgRemove, LargeImagesAreAnalysedAt2048AndCutAtFullSize) {
  FakeSegmenter fake(box(0.25, 0.25, 0.75, 0.75));
  Image photo = solid(4000, 3000, 200, 100, 50);
  auto cut = bg::remove_bg_image(fake, photo, false);
  ASSERT_TRUE(cut.ok()) << cut.error();
  EXPECT_EQ(fake.last_size(), (std::pair<std::uint32_t, std::uint32_t>{2048, 1536}));
  EXPECT_EQ(cut->image.width, 4000u);
  EXPECT_EQ(cut->image.height, 3000u);
  EXPECT_EQ(px(cut->image, 2000, 1500)[3], 255);
  EXPECT_EQ(px(cut->image, 100, 100)[3], 0);
  EXPECT_EQ(px(cut->image, 2000, 1500)[0], 200);  // colour untouched

  auto trimmed = bg::remove_bg_image(fake, photo, true);
  ASSERT_TRUE(trimmed.ok());
  EXPECT_NEAR(trimmed->x, 1000, 2);
  EXPECT_NEAR(trimmed->y, 750, 2);
  EXPECT_NEAR(trimmed->image.width, 2000, 4);
  EXPECT_NEAR(trimmed->image.height, 1500, 4);
}

TEST(BgRemove, EdgeCases) {
  FakeSegmenter whole(box(0, 0, 1, 1));
  auto full = bg::remove_bg_image(whole, solid(30, 20, 1, 2, 3), true);
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->x, 0u);
  EXPECT_EQ(full->y, 0u);
  EXPECT_EQ(full->image.width, 30u);
  EXPECT_EQ(full->image.height, 20u);
  // Fully transparent: nothing is covered however sure the mask is.
  EXPECT_EQ(bg::remove_bg_image(whole, solid(30, 20, 1, 2, 3, 0), false).error(), "bgErr.noSubject");
  // Alpha 8 × mask 255 stays below the cover line of 9.
  EXPECT_EQ(bg::remove_bg_image(whole, solid(30, 20, 1, 2, 3, 8), false).error(), "bgErr.noSubject");
  EXPECT_TRUE(bg::remove_bg_image(whole, solid(30, 20, 1, 2, 3, 9), false).ok());
  EXPECT_EQ(bg::remove_bg_image(whole, Image{}, false).error(), "err.decode");

  FakeSegmenter failing(box(0, 0, 1, 1));
  failing.request_error = "no GPU";
  EXPECT_EQ(bg::remove_bg_image(failing, solid(4, 4, 0, 0, 0), false).error(), "bgErr.vision");
  FakeSegmenter empty(box(0, 0, 1, 1));
  empty.no_observation = true;
  EXPECT_EQ(bg::remove_bg_image(empty, solid(4, 4, 0, 0, 0), false).error(), "bgErr.noSubject");
  FakeSegmenter no_mask(box(0, 0, 1, 1));
  no_mask.mask_error = "could not scale";
  EXPECT_EQ(bg::remove_bg_image(no_mask, solid(4, 4, 0, 0, 0), false).error(), "bgErr.mask: could not scale");
  FakeSegmenter odd(box(0, 0, 1, 1));
  odd.mask_format = 0x32565559;
  EXPECT_EQ(bg::remove_bg_image(odd, solid(4, 4, 0, 0, 0), false).error(), "bgErr.mask: format 32565559");
  FakeSegmenter nothing(box(0, 0, 0, 0));
  EXPECT_EQ(bg::remove_bg_image(nothing, solid(4, 4, 0, 0, 0), false).error(), "bgErr.noSubject");
}

TEST(BgRemove, CommandAnswersTheCutOut) {
  TestApp t;
  auto fake = std::make_shared<FakeSegmenter>(box(0.5, 0, 1, 1));
  t.app.manage<bg::SegmenterChoice>(bg::SegmenterChoice{fake});
  auto r = t.invoke("remove_bg", json{{"pngBase64", "data:image/png;base64," + b64_png(gradient(40, 20))}, {"trim", true}});
  ASSERT_TRUE(r.is_ok()) << r.error();
  EXPECT_EQ(r.value()["offsetX"], 20);
  EXPECT_EQ(r.value()["offsetY"], 0);
  EXPECT_EQ(r.value()["width"], 20);
  EXPECT_EQ(r.value()["height"], 20);
  Image out = decode_b64(r.value()["pngBase64"]);
  EXPECT_EQ(out.width, 20u);
  // Any decodable image is accepted, not only PNG.
  auto jpeg = t.invoke("remove_bg", json{{"pngBase64", imaging::base64_encode(*imaging::encode_jpeg(gradient(40, 20), 90))}, {"trim", false}});
  ASSERT_TRUE(jpeg.is_ok());
  EXPECT_EQ(jpeg.value()["width"], 40);
  EXPECT_EQ(t.invoke("remove_bg", json{{"pngBase64", "***"}, {"trim", false}}).error(), "err.decode");
  EXPECT_EQ(t.invoke("remove_bg", json{{"pngBase64", imaging::base64_encode(Bytes8(40, 1))}, {"trim", false}}).error(), "err.decode");
}

TEST(BgSubjects, PicksActOnTheRegionUnderThePoint) {
  bg::SubjectSlot slot;
  EXPECT_EQ(bg::subject_pick(slot, 0, 0, "bbox", std::nullopt).error(), "selErr.notPrepared");
  // Two subjects; the label map is a quarter of the source size, as real maps are smaller.
  FakeSegmenter fake([](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) -> std::uint8_t {
    if (y < h / 4 || y >= 3 * h / 4) return 0;
    if (x < w / 4) return 1;
    if (x >= w / 2) return 2;
    return 0;
  });
  fake.label_divisor = 4;
  Image src = solid(80, 40, 10, 20, 30);
  auto info = bg::select_subject(fake, slot, b64_png(src));
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->width, 80u);

  auto bbox = bg::subject_pick(slot, 70, 20, "bbox", std::nullopt);
  ASSERT_TRUE(bbox.ok());
  EXPECT_FALSE(bbox->pngBase64);
  EXPECT_NEAR(bbox->x, 40, 3);
  EXPECT_NEAR(bbox->width, 40, 3);
  EXPECT_NEAR(bbox->y, 10, 3);
  // x equal to the width maps to the last map column: subject 2 again.
  EXPECT_EQ(bg::subject_pick(slot, 80, 20, "bbox", std::nullopt)->x, bbox->x);

  auto keep = bg::subject_pick(slot, 5, 20, "keep", std::nullopt);
  ASSERT_TRUE(keep.ok());
  Image kept = decode_b64(*keep->pngBase64);
  EXPECT_EQ(kept.width, 80u);  // always the full source size
  EXPECT_EQ(px(kept, 5, 20)[3], 255);
  EXPECT_EQ(px(kept, 70, 20)[3], 0);

  // The background (label 0) is a region too: erasing it keeps the subjects.
  auto erase = bg::subject_pick(slot, 30, 2, "erase", std::nullopt);
  ASSERT_TRUE(erase.ok());
  Image erased = decode_b64(*erase->pngBase64);
  EXPECT_EQ(px(erased, 30, 2)[3], 0);
  EXPECT_EQ(px(erased, 5, 20)[3], 255);
  EXPECT_EQ(px(erased, 70, 20)[3], 255);

  auto preview = bg::subject_pick(slot, 70, 20, "preview", std::nullopt);
  Image shown = decode_b64(*preview->pngBase64);
  EXPECT_EQ((std::vector<int>{px(shown, 70, 20)[0], px(shown, 70, 20)[1], px(shown, 70, 20)[2], px(shown, 70, 20)[3]}),
            (std::vector<int>{232, 168, 124, 70}));
  EXPECT_EQ(px(shown, 5, 20)[3], 0);

  struct Fill {
    std::optional<std::string> colour;
    std::array<int, 3> expected;
  } fills[] = {{"#112233", {0x11, 0x22, 0x33}}, {"aabbcc", {0xaa, 0xbb, 0xcc}}, {"##AaBbCc", {0xaa, 0xbb, 0xcc}},
               {"red", {232, 168, 124}},        {"#abc", {232, 168, 124}},    {std::nullopt, {232, 168, 124}}};
  for (const auto& f : fills) {
    SCOPED_TRACE(f.colour.value_or("none"));
    auto filled = bg::subject_pick(slot, 70, 20, "fill", f.colour);
    Image img = decode_b64(*filled->pngBase64);
    EXPECT_EQ((std::array<int, 3>{px(img, 70, 20)[0], px(img, 70, 20)[1], px(img, 70, 20)[2]}), f.expected);
    EXPECT_EQ(px(img, 5, 20)[0], 10);  // outside the region as it was
  }
  EXPECT_EQ(bg::subject_pick(slot, 70, 20, "blur", std::nullopt).error(), "err.internal");
}

TEST(BgSubjects, CommandsShareTheProcessWideMap) {
  TestApp t;
  auto fake = std::make_shared<FakeSegmenter>(box(0, 0, 0.5, 1));
  t.app.manage<bg::SegmenterChoice>(bg::SegmenterChoice{fake});
  auto prepared = t.invoke("select_subject", json{{"pngBase64", b64_png(solid(10, 6, 9, 9, 9))}});
  ASSERT_TRUE(prepared.is_ok()) << prepared.error();
  EXPECT_EQ(prepared.value(), (json{{"width", 10}, {"height", 6}}));
  auto pick = t.invoke("subject_pick", json{{"x", 1}, {"y", 1}, {"action", "bbox"}});
  ASSERT_TRUE(pick.is_ok()) << pick.error();
  EXPECT_EQ(pick.value(), (json{{"pngBase64", nullptr}, {"x", 0}, {"y", 0}, {"width", 5}, {"height", 6}}));
  EXPECT_EQ(t.invoke("select_subject", json{{"pngBase64", "x"}}).error(), "err.decode");
}

// --- the OpenCV segmenter on photo-like scenes ---------------------------------------

struct Scene {
  Image image;
  std::vector<std::uint8_t> truth;  // 1 where the subject is
};

// A soft studio backdrop (vertical gradient, vignette, sensor noise) with a
// textured subject drawn at 4× supersampling, and a soft contact shadow.
Scene render(std::uint32_t w, std::uint32_t h, bool person) {
  std::mt19937 rng(11);
  std::normal_distribution<float> noise(0.0f, 3.0f);
  Scene s{Image{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)}, std::vector<std::uint8_t>(std::size_t(w) * h)};
  auto inside = [&](double x, double y) -> int {  // 0 none, 1 skin/cap, 2 body
    if (person) {
      double hx = (x - 0.5 * w) / (0.11 * w), hy = (y - 0.33 * h) / (0.16 * h);
      if (hx * hx + hy * hy <= 1) return 1;
      double nx = std::abs(x - 0.5 * w), ny = y - 0.46 * h;
      if (nx < 0.05 * w && ny > 0 && ny < 0.06 * h) return 1;
      // Shoulders and torso down to the frame's bottom edge, rounded at the top.
      double ty = y - 0.56 * h, half = 0.27 * w;
      if (ty >= 0 && nx < half) {
        double r = 0.08 * w;
        if (ty < r && nx > half - r) {
          double dx = nx - (half - r), dy = r - ty;
          if (dx * dx + dy * dy > r * r) return 0;
        }
        return 2;
      }
      return 0;
    }
    // A bottle: a rounded body and a neck, standing on the backdrop.
    double bx = std::abs(x - 0.5 * w);
    if (y > 0.38 * h && y < 0.86 * h && bx < 0.13 * w) return 2;
    double cy = (y - 0.38 * h) / (0.07 * h), cx = bx / (0.13 * w);
    if (y <= 0.38 * h && cx * cx + cy * cy <= 1) return 2;
    if (y > 0.17 * h && y <= 0.33 * h && bx < 0.04 * w) return 1;
    return 0;
  };
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      double fy = double(y) / h, fx = double(x) / w;
      double vignette = 1.0 - 0.18 * ((fx - 0.5) * (fx - 0.5) + (fy - 0.5) * (fy - 0.5));
      double bg[3] = {(214 - 30 * fy) * vignette, (220 - 26 * fy) * vignette, (228 - 18 * fy) * vignette};
      if (!person) {  // contact shadow under the bottle
        double sx = (fx - 0.5) / 0.2, sy = (fy - 0.87) / 0.025;
        double shade = 1.0 - 0.35 * std::exp(-(sx * sx + sy * sy));
        for (double& c : bg) c *= shade;
      }
      int covered = 0;
      double col[3] = {0, 0, 0};
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          int k = inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
          const double* c = bg;
          double skin[3] = {224, 172, 140}, shirt[3] = {40 + 20 * std::sin(y * 0.3), 70, 120}, glass[3] = {60, 120, 70};
          if (k == 1) c = person ? skin : glass;
          if (k == 2) c = person ? shirt : glass;
          if (k) ++covered;
          for (int i = 0; i < 3; ++i) col[i] += c[i] / 16.0;
        }
      std::uint8_t* p = s.image.rgba.data() + (std::size_t(y) * w + x) * 4;
      for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>(std::clamp(col[i] + noise(rng), 0.0, 255.0));
      p[3] = 255;
      s.truth[std::size_t(y) * w + x] = covered >= 8;
    }
  return s;
}

double iou(const Image& cut, const std::vector<std::uint8_t>& truth) {
  std::size_t both = 0, either = 0;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    bool a = cut.rgba[i * 4 + 3] >= 128, b = truth[i];
    both += a && b;
    either += a || b;
  }
  return either ? double(both) / either : 0.0;
}

// The real segmenter must give a usable cut-out: the scenes have a subject
// with clear colour contrast on a soft backdrop, the case the feature
// promises to handle. 0.9 leaves room for a few pixels of edge and shadow
// while any real failure (backdrop kept, subject half lost) falls far below.
TEST(BgOpenCv, CutsOutAPersonAndAProductOnSoftBackdrops) {
  for (bool person : {true, false}) {
    SCOPED_TRACE(person ? "person" : "product");
    Scene scene = render(640, 480, person);
    auto cut = bg::remove_bg_image(*platform::opencv_segmenter(), scene.image, false);
    ASSERT_TRUE(cut.ok()) << cut.error();
    const double score = iou(cut->image, scene.truth);
    std::printf("foreground IoU (%s): %.3f\n", person ? "person" : "product", score);
    EXPECT_GE(score, 0.9);
  }
}

// A sharp subject before a blurred backdrop of the very same colours (a cat
// in front of its own out-of-focus litter): colour cannot part them, focus
// must. Both are patches of one palette; the backdrop is blurred by about
// 8 pixels, as a portrait lens does.
TEST(BgOpenCv, ASharpSubjectBeforeABlurredBackdropOfItsOwnColours) {
  constexpr std::uint32_t w = 480, h = 360;
  const std::uint8_t palette[4][3] = {{196, 128, 72}, {120, 74, 40}, {226, 190, 140}, {70, 48, 30}};
  auto patches = [&](unsigned seed, std::uint32_t side) {
    std::mt19937 rng(seed);
    std::vector<float> c(std::size_t(w) * h * 3);
    const std::uint32_t across = w / side + 1;
    std::vector<int> cells(std::size_t(across) * (h / side + 1));
    for (int& v : cells) v = int(rng() % 4);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        for (int i = 0; i < 3; ++i) c[(std::size_t(y) * w + x) * 3 + i] = palette[cells[(y / side) * across + x / side]][i];
    return c;
  };
  auto box_blur = [&](std::vector<float>& c, int r) {  // three passes each way: close to a Gaussian
    std::vector<float> t(c.size());
    for (int pass = 0; pass < 6; ++pass) {
      const bool across = pass % 2 == 0;
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
          for (int i = 0; i < 3; ++i) {
            float sum = 0;
            for (int d = -r; d <= r; ++d) {
              int xx = across ? std::clamp(int(x) + d, 0, int(w) - 1) : int(x);
              int yy = across ? int(y) : std::clamp(int(y) + d, 0, int(h) - 1);
              sum += c[(std::size_t(yy) * w + xx) * 3 + i];
            }
            t[(std::size_t(y) * w + x) * 3 + i] = sum / float(2 * r + 1);
          }
      c.swap(t);
    }
  };
  // Patches large enough that the blurred backdrop keeps the palette's own colours.
  auto backdrop = patches(3, 40);
  box_blur(backdrop, 8);
  const auto subject = patches(4, 8);
  Image img{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 255)};
  std::vector<std::uint8_t> truth(std::size_t(w) * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const double ex = (x - 0.5 * w) / (0.2 * w), ey = (y - 0.5 * h) / (0.3 * h);
      const std::size_t i = std::size_t(y) * w + x;
      truth[i] = ex * ex + ey * ey <= 1;
      for (int k = 0; k < 3; ++k) img.rgba[i * 4 + k] = std::uint8_t(std::lround((truth[i] ? subject : backdrop)[i * 3 + k]));
    }
  auto cut = bg::remove_bg_image(*platform::opencv_segmenter(), img, false);
  ASSERT_TRUE(cut.ok()) << cut.error();
  // Colour alone keeps about 0.90 of it: the frame's colours are the subject's.
  EXPECT_GE(iou(cut->image, truth), 0.93);
}

// A ring whose middle shows the backdrop (as grass shows between a tripod's
// legs): the middle is small enough to pass for a hole in the subject, but it
// is of the frame's colours, so it stays out of the cut-out.
TEST(BgOpenCv, TheBackdropSeenThroughASubjectStaysOut) {
  constexpr std::uint32_t w = 480, h = 360;
  struct Case {
    const char* name;
    float noise;  // grey levels of grain on the backdrop
  };
  for (const Case& c : {Case{"plain backdrop", 0.0f}, Case{"grainy backdrop", 8.0f}}) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(5);
    std::normal_distribution<float> grain(0.0f, c.noise > 0 ? c.noise : 1.0f);
    Image img{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 255)};
    std::vector<std::uint8_t> truth(std::size_t(w) * h);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const double d = std::hypot(x - 0.5 * w, y - 0.5 * h) / h;
        const std::size_t i = std::size_t(y) * w + x;
        truth[i] = d <= 0.3 && d > 0.11;  // the middle is 15 % of the ring's area
        const float g = c.noise > 0 ? grain(rng) : 0.0f;
        const float rgb[3] = {truth[i] ? 220.0f : 120 + g, truth[i] ? 120.0f : 140 + g, truth[i] ? 40.0f : 160 + g};
        for (int k = 0; k < 3; ++k) img.rgba[i * 4 + k] = std::uint8_t(std::clamp(std::lround(rgb[k]), 0L, 255L));
      }
    auto cut = bg::remove_bg_image(*platform::opencv_segmenter(), img, false);
    ASSERT_TRUE(cut.ok()) << cut.error();
    EXPECT_EQ(px(cut->image, w / 2, h / 2)[3], 0);
    EXPECT_GE(iou(cut->image, truth), 0.95);
  }
}

// Every run of one image gives one mask, also when cut-outs run on several
// threads at once (batch export): the random numbers are seeded per request.
TEST(BgOpenCv, RunsAreRepeatable) {
  const Scene scene = render(480, 360, true);
  auto alpha_of = [&] {
    auto cut = bg::remove_bg_image(*platform::opencv_segmenter(), scene.image, false);
    std::vector<std::uint8_t> a;
    if (cut)
      for (std::size_t i = 3; i < cut->image.rgba.size(); i += 4) a.push_back(cut->image.rgba[i]);
    return a;
  };
  const auto first = alpha_of();
  ASSERT_FALSE(first.empty());
  std::vector<std::vector<std::uint8_t>> others(4);
  std::vector<std::thread> threads;
  for (auto& o : others) threads.emplace_back([&] { o = alpha_of(); });
  for (auto& t : threads) t.join();
  for (const auto& o : others) EXPECT_TRUE(o == first);
  EXPECT_TRUE(alpha_of() == first);
}

TEST(BgOpenCv, SubjectsAreLabelledAndAnEmptyFrameHasNone) {
  // Two separate products: two labels.
  Image two = solid(400, 300, 235, 235, 235);
  for (std::uint32_t y = 100; y < 230; ++y)
    for (std::uint32_t x = 0; x < 400; ++x) {
      std::uint8_t* p = two.rgba.data() + (std::size_t(y) * 400 + x) * 4;
      if (x >= 60 && x < 140) p[0] = 180, p[1] = 30, p[2] = 30;
      if (x >= 260 && x < 340) p[0] = 30, p[1] = 40, p[2] = 170;
    }
  auto request = bg::run_mask_request(*platform::opencv_segmenter(), two);
  ASSERT_TRUE(request.ok()) << request.error();
  auto labels = bg::read_component_buffer(request->observation->instance_mask(), false);
  ASSERT_TRUE(labels.ok());
  auto at = [&](double fx, double fy) {
    return labels->values[std::size_t(fy * labels->height) * labels->width + std::size_t(fx * labels->width)];
  };
  EXPECT_NE(at(0.25, 0.55), 0);
  EXPECT_NE(at(0.75, 0.55), 0);
  EXPECT_NE(at(0.25, 0.55), at(0.75, 0.55));
  EXPECT_EQ(at(0.5, 0.1), 0);
  // A plain backdrop and nothing on it.
  EXPECT_EQ(bg::remove_bg_image(*platform::opencv_segmenter(), solid(200, 150, 220, 224, 230), false).error(),
            "bgErr.noSubject");
}

}  // namespace

// Background removal on real photos: the time of one cut-out of a 12 MP photo,
// and (PIXMORA_BENCH_MODE=cutout) the masks of the segmenter and of a plain
// GrabCut from a rectangle 5 % inside the frame for bench/bg_quality.py, which
// scores them on Debian's python3-skimage photos and composites of them.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bg/bg.hpp"
#include "imaging/decode.hpp"
#include "imaging/encode.hpp"
#include "imaging/resize.hpp"
#include "platform/foreground.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora;
using imaging::Image;

void write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The mask as a grey image (white: subject).
Image grey(const std::vector<std::uint8_t>& mask, std::uint32_t w, std::uint32_t h) {
  Image out{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 255)};
  for (std::size_t i = 0; i < mask.size(); ++i) out.rgba[i * 4] = out.rgba[i * 4 + 1] = out.rgba[i * 4 + 2] = mask[i];
  return out;
}

// What the cut-outs are measured against: GrabCut initialised with the frame
// minus a 5 % margin, at the segmenter's analysis size, scaled back bilinearly.
std::vector<std::uint8_t> margin_grabcut(const Image& image) {
  const int W = int(image.width), H = int(image.height);
  cv::Mat rgba(H, W, CV_8UC4, const_cast<std::uint8_t*>(image.rgba.data())), bgr;
  cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
  const double s = std::min(1.0, 400.0 / std::max(W, H));
  cv::Mat work;
  cv::resize(bgr, work, cv::Size(std::max(1, int(W * s + 0.5)), std::max(1, int(H * s + 0.5))), 0, 0, cv::INTER_AREA);
  cv::Mat mask(work.size(), CV_8U, cv::Scalar(cv::GC_BGD)), bgd, fgd;
  const int mx = std::max(1, int(0.05 * work.cols + 0.5)), my = std::max(1, int(0.05 * work.rows + 0.5));
  cv::theRNG().state = 1;
  cv::grabCut(work, mask, cv::Rect(mx, my, work.cols - 2 * mx, work.rows - 2 * my), bgd, fgd, 5, cv::GC_INIT_WITH_RECT);
  cv::Mat fg = ((mask == cv::GC_FGD) | (mask == cv::GC_PR_FGD)), up;
  cv::resize(fg, up, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
  return std::vector<std::uint8_t>(up.begin<std::uint8_t>(), up.end<std::uint8_t>());
}

// PIXMORA_BENCH_CUTOUT_IN: a folder of PNG/JPEG photos; PIXMORA_BENCH_CUTOUT_OUT: where
// <name>.ours.png and <name>.baseline.png (masks) go, with the milliseconds of each.
const bool kModeHandled = [] {
  const char* mode = std::getenv("PIXMORA_BENCH_MODE");
  if (!mode || std::string(mode) != "cutout") return false;
  const fs::path in = std::getenv("PIXMORA_BENCH_CUTOUT_IN"), out = std::getenv("PIXMORA_BENCH_CUTOUT_OUT");
  fs::create_directories(out);
  auto segmenter = platform::opencv_segmenter();
  for (const auto& entry : fs::directory_iterator(in)) {
    auto image = imaging::decode(entry.path());
    if (!image) continue;
    const std::string name = entry.path().stem().string();
    const auto t0 = std::chrono::steady_clock::now();
    auto cut = bg::remove_bg_image(*segmenter, *image, false);
    const auto t1 = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> ours(image->pixels(), 0);
    if (cut)
      for (std::size_t i = 0; i < ours.size(); ++i) ours[i] = cut->image.rgba[i * 4 + 3];
    const auto base = margin_grabcut(*image);
    const auto t2 = std::chrono::steady_clock::now();
    write_file(out / (name + ".ours.png"), *imaging::encode_png(grey(ours, image->width, image->height)));
    write_file(out / (name + ".baseline.png"), *imaging::encode_png(grey(base, image->width, image->height)));
    std::printf("%s %ux%u ours %.0f ms baseline %.0f ms%s\n", name.c_str(), image->width, image->height,
                std::chrono::duration<double, std::milli>(t1 - t0).count(),
                std::chrono::duration<double, std::milli>(t2 - t1).count(), cut ? "" : " (no subject)");
  }
  std::exit(0);
}();

// A 12 MP photo made of a real one scaled up (astronaut, when python3-skimage is there).
const Image& photo_12mp() {
  static const Image img = [] {
    auto src = imaging::decode("/usr/lib/python3/dist-packages/skimage/data/astronaut.png");
    Image base = src ? *src : Image{64, 48, std::vector<std::uint8_t>(64 * 48 * 4, 200)};
    return *imaging::resize_to(base, 4000, 3000);
  }();
  return img;
}

void BM_RemoveBackground12MP(benchmark::State& state) {
  auto segmenter = platform::opencv_segmenter();
  const Image& img = photo_12mp();
  for (auto _ : state) benchmark::DoNotOptimize(bg::remove_bg_image(*segmenter, img, false));
}
BENCHMARK(BM_RemoveBackground12MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

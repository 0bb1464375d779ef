// Imaging speed: decoding, Lanczos3 resizing, the encoders at the preset
// qualities and batch export at 1, 4 and all threads, on generated photos.
// bench/imaging_bench.sh runs this next to libvips and ImageMagick.
//
// Inputs live in $PIXMORA_BENCH_DIR (default /tmp/pixmora-imaging-bench) and
// are made on first use. Two process modes serve the script's peak-memory
// measurements: PIXMORA_BENCH_MODE=generate makes the inputs and exits;
// PIXMORA_BENCH_MODE=batch PIXMORA_BENCH_THREADS=n runs one batch and exits.
#include <benchmark/benchmark.h>

#include <libheif/heif.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch.hpp"
#include "imaging/decode.hpp"
#include "imaging/encode.hpp"
#include "imaging/resize.hpp"
#include "imaging/run_preset.hpp"
#include "presets/presets.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora;
using imaging::Image;

// Synthetic photos are written to disk once, then read back by the decoding, resizing, encoding
// and batch timings. The environment picks the folder and the batch size, so a generating process
// and a measuring one meet in the same files only if both see the same variables. Batch file names
// follow one pattern in generate and batch_paths, and the two must stay in step. kModeHandled is
// set during static initialization, so a process mode does its work and exits before the runner
// starts. An unset or empty variable gives the default.
fs::path bench_dir() {
  const char* d = std::getenv("PIXMORA_BENCH_DIR");
  return d && *d ? fs::path(d) : fs::path("/tmp/pixmora-imaging-bench");
}

// Read from the environment at each call, so the value must not change between making the inputs
// and running a batch: batch_paths would then name a different set of files. Text that does not
// start with a number gives 0, and the batch is empty.
std::size_t batch_files() {
  const char* n = std::getenv("PIXMORA_BENCH_FILES");
  return n && *n ? std::strtoul(n, nullptr, 10) : 200;
}

// Something like a photo: soft light, texture and edges, so codecs work as hard as on one.
Image photo(std::uint32_t w, std::uint32_t h, unsigned seed, bool alpha = false) {
  // RGBA with rows packed and no padding. The cast to size_t comes first, so the product is not
  // worked out in 32 bits.
  Image img{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  // The seed fixes the three phases and the grain, so with one standard library the same seed and
  // size give the same pixels.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> phase(0.0f, 6.28f);
  const float p1 = phase(rng), p2 = phase(rng), p3 = phase(rng);
  std::vector<std::int8_t> grain(4096);
  // rng() % 25 is 0 to 24; it becomes an int before 12 is taken off, so the grain can go negative
  // and runs from -12 to 12.
  for (auto& g : grain) g = static_cast<std::int8_t>(int(rng() % 25) - 12);
  for (std::uint32_t y = 0; y < h; ++y) {
    const float fy = float(y) / h;
    for (std::uint32_t x = 0; x < w; ++x) {
      const float fx = float(x) / w;
      // The sine and cosine product lies between -1 and 1, so the light stays between 0.20 and
      // 0.90.
      const float light = 0.55f + 0.35f * std::sin(3.1f * fx + p1) * std::cos(2.3f * fy + p2);
      // Slanted stripes from 0 to 1. 40 radians across the width make a little over six of them.
      const float stripe = 0.5f + 0.5f * std::sin(40.0f * (fx + 0.3f * fy) + p3);
      // A circle in coordinates scaled to 0..1, so an ellipse in a photo that is not square. Its
      // radius is the root of 0.06, about 0.245: on 4000 × 3000 it reaches some 980 pixels
      // sideways and 735 up and down.
      const bool object = (fx - 0.5f) * (fx - 0.5f) + (fy - 0.55f) * (fy - 0.55f) < 0.06f;
      // The mask works as a modulo because the grain has 4096 entries, a power of two; both sizes
      // must change together. For x = 200, y = 10 the sum is 6370 and the index 2274.
      const int g = grain[(x * 31 + y * 17) & 4095];
      std::uint8_t* p = img.rgba.data() + (std::size_t(y) * w + x) * 4;
      const float base = object ? 0.35f + 0.3f * stripe : light;
      p[0] = static_cast<std::uint8_t>(std::clamp(255.0f * base + g, 0.0f, 255.0f));
      p[1] = static_cast<std::uint8_t>(std::clamp(255.0f * (object ? 0.2f : base * 0.9f) + g, 0.0f, 255.0f));
      // The clamp is needed before the cast: inside the object a stripe of 0 with a grain of -12
      // would give -12, and casting a negative float to an unsigned byte is undefined.
      p[2] = static_cast<std::uint8_t>(std::clamp(255.0f * (object ? 0.5f * stripe : 0.8f - 0.3f * fy) + g, 0.0f, 255.0f));
      // With alpha, the object is opaque and the background goes from clear at the left edge to
      // nearly opaque at the right.
      p[3] = alpha ? static_cast<std::uint8_t>(object ? 255 : 255 * fx) : 255;
    }
  }
  return img;
}

// The stream is a temporary that closes at the end of the statement, so the data has left its
// buffer when the function returns. An existing file is replaced.
void write(const fs::path& p, const std::vector<std::uint8_t>& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// APP1 Exif with only the orientation tag, after SOI.
std::vector<std::uint8_t> with_orientation(const std::vector<std::uint8_t>& jpeg, int o) {
  std::vector<std::uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0,
                                    1, 0, 0, 0, std::uint8_t(o), 0, 0, 0, 0, 0, 0, 0};
  // The input is split after its second byte, so it must hold at least two. The pixels stay as
  // they were; only the tag tells a decoder to turn the picture.
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  // The segment length counts its own two bytes but not the marker before it: 32 + 2 = 34, written
  // high byte first as 0x00 0x22.
  const std::size_t len = exif.size() + 2;
  out.insert(out.end(), {0xFF, 0xE1, std::uint8_t(len >> 8), std::uint8_t(len)});
  out.insert(out.end(), exif.begin(), exif.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// Write callback for libheif. It may come in several pieces, so each is added to the end of the
// vector that heic_of passes as the user pointer.
heif_error append(heif_context*, const void* data, size_t size, void* user) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(user);
  out->insert(out->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// Encodes in memory through libheif and drops the alpha channel. If libheif offers no HEVC
// encoder, the result is an empty vector.
std::vector<std::uint8_t> heic_of(const Image& img) {
  heif_init(nullptr);
  std::vector<std::uint8_t> out;
  heif_context* ctx = heif_context_alloc();
  heif_encoder* enc = nullptr;
  if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc).code != heif_error_Ok) return out;
  heif_encoder_set_lossy_quality(enc, 80);
  heif_image* image = nullptr;
  heif_image_create(int(img.width), int(img.height), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
  // Interleaved RGB keeps all three channels in a single plane, with 8 bits for each.
  heif_image_add_plane(image, heif_channel_interleaved, int(img.width), int(img.height), 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  // libheif may pad its rows, so the target row is found by stride and the source row by width *
  // 4. Each copy takes 3 of the 4 bytes and leaves the alpha out.
  for (std::uint32_t y = 0; y < img.height; ++y)
    for (std::uint32_t x = 0; x < img.width; ++x)
      std::memcpy(plane + std::size_t(y) * stride + x * 3, img.rgba.data() + (std::size_t(y) * img.width + x) * 4, 3);
  heif_context_encode_image(ctx, image, enc, nullptr, nullptr);
  // The 1 is the version of the writer struct, which tells libheif which fields it may read.
  heif_writer writer{1, append};
  heif_context_write(ctx, &writer, &out);
  heif_image_release(image);
  heif_encoder_release(enc);
  heif_context_free(ctx);
  return out;
}

// The inputs, made once per folder.
void generate() {
  const fs::path dir = bench_dir();
  fs::create_directories(dir / "batch");
  // A file that exists is kept, so a change to photo or to a quality here shows only after the
  // folder has been emptied. Orientation 6 makes the decoder turn 6000 × 4000 into an upright 4000
  // × 6000.
  if (!fs::exists(dir / "jpeg24mp-o6.jpg"))
    write(dir / "jpeg24mp-o6.jpg", with_orientation(*imaging::encode_jpeg(photo(6000, 4000, 1), 90), 6));
  if (!fs::exists(dir / "png4000x3000-alpha.png")) write(dir / "png4000x3000-alpha.png", *imaging::encode_png(photo(4000, 3000, 2, true)));
  if (!fs::exists(dir / "heic12mp.heic")) write(dir / "heic12mp.heic", heic_of(photo(4000, 3000, 3)));
  // Mixed 12 MP JPEGs: four scenes, landscape and portrait, some with a recorded orientation.
  std::vector<std::vector<std::uint8_t>> variants;
  // The four scenes are drawn and encoded at each call, even when no batch file is missing.
  // Callers therefore keep generate outside their timed loops.
  for (unsigned v = 0; v < 4; ++v) {
    const bool portrait = v % 2 == 1;
    // Seeds run from 10 to 13 and qualities from 88 to 91, so the four files differ in content and
    // in compression.
    auto jpeg = *imaging::encode_jpeg(photo(portrait ? 3000 : 4000, portrait ? 4000 : 3000, 10 + v), 88 + v);
    // Scene 2 is stored as landscape and shown as portrait; the other three carry no tag.
    variants.push_back(v == 2 ? with_orientation(jpeg, 6) : jpeg);
  }
  const std::size_t n = batch_files();
  // Scenes repeat every four files: img006.jpg holds scene 6 % 4 = 2, the tagged one. Numbers
  // above 999 just make the name longer, and 32 bytes hold even the largest size_t.
  for (std::size_t i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "img%03zu.jpg", i);
    if (!fs::exists(dir / "batch" / name)) write(dir / "batch" / name, variants[i % variants.size()]);
  }
}

std::vector<presets::ExportPreset> batch_presets() {
  // Three built-in presets: Instagram feed, Instagram post (cover crop) and web (WebP).
  auto list = presets::parse_presets(nlohmann::json::parse(R"([
    {"id":"ig-feed","name":"ig-feed","width":1080,"height":null,"fit":"width","format":"jpeg","quality":92,"suffix":""},
    {"id":"ig-post","name":"ig-post","width":1080,"height":1350,"fit":"cover","format":"jpeg","quality":85,"suffix":"-ig"},
    {"id":"web","name":"web","width":1200,"height":null,"fit":"width","format":"webp","quality":82,"suffix":"-webb"}])"));
  // std::get throws if parse_presets returned its other alternative, so a mistake in the JSON
  // above stops the run at once.
  return std::get<std::vector<presets::ExportPreset>>(list);
}

// Builds the names without looking at the disk; generate must have made the files with the same
// count.
std::vector<std::string> batch_paths() {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < batch_files(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "img%03zu.jpg", i);
    paths.push_back((bench_dir() / "batch" / name).string());
  }
  return paths;
}

// Mean structural similarity of the luma of two images of one size (8 × 8 windows, step 4).
double ssim(const Image& a, const Image& b) {
  // The weights add up to 1, so luma keeps the 0 to 255 range of the channels.
  auto luma = [](const Image& im, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = im.rgba.data() + (std::size_t(y) * im.width + x) * 4;
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
  };
  // The usual SSIM constants for 8-bit values, (0.01 × 255)² and (0.03 × 255)². They keep the
  // quotient defined where both windows are flat and black.
  const double c1 = 6.5025, c2 = 58.5225;
  double sum = 0;
  long windows = 0;
  // Written as y + 8 <= height because height - 8 would wrap for small unsigned sizes. A side of
  // 16 gives windows at 0, 4 and 8. Only the size of a is read, so b must have the same size.
  for (std::uint32_t y = 0; y + 8 <= a.height; y += 4)
    for (std::uint32_t x = 0; x + 8 <= a.width; x += 4) {
      double ma = 0, mb = 0, va = 0, vb = 0, cov = 0;
      for (std::uint32_t j = 0; j < 8; ++j)
        for (std::uint32_t i = 0; i < 8; ++i) ma += luma(a, x + i, y + j), mb += luma(b, x + i, y + j);
      ma /= 64, mb /= 64;
      // A second pass, since the deviations need the finished means.
      for (std::uint32_t j = 0; j < 8; ++j)
        for (std::uint32_t i = 0; i < 8; ++i) {
          const double da = luma(a, x + i, y + j) - ma, db = luma(b, x + i, y + j) - mb;
          va += da * da, vb += db * db, cov += da * db;
        }
      // Divided by 63, one less than the 64 samples, for the sample variance and covariance.
      va /= 63, vb /= 63, cov /= 63;
      // Equal windows give exactly the same numerator and denominator, so 1; the value falls as
      // brightness, contrast or structure drift apart.
      sum += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      ++windows;
    }
  // An image with a side under 8 pixels has no window and counts as equal.
  return windows ? sum / windows : 1.0;
}

// Each preset's output from the decode batch export makes (a DCT-scaled JPEG)
// next to the same preset on the whole photo, as outputs were made before:
// the lowest SSIM per preset over the given files.
void compare_scaled(const std::vector<std::string>& files) {
  const auto list = batch_presets();
  // Both lists follow the order of the presets and start at 1.0, the highest SSIM, so that min
  // keeps the lowest. Files that cannot be compared leave them unchanged.
  std::vector<double> worst(list.size(), 1.0), worst_pixels(list.size(), 1.0);
  for (const auto& file : files) {
    auto full = imaging::decode(file);
    if (!full) continue;
    imaging::DecodeOptions options;
    // Tells the decoder how many pixels the presets need between them. Width and height are
    // maximised separately: plans of 1080 × 810 and 900 × 1350 ask for 1080 × 1350. One plan that
    // does not resample needs the original pixels, so the full size is returned at once.
    options.need = [&](std::uint32_t w, std::uint32_t h) {
      std::uint32_t nw = 0, nh = 0;
      for (const auto& p : list) {
        auto plan = imaging::plan_fit(w, h, p);
        if (!plan.resample) return std::pair{w, h};
        nw = std::max(nw, plan.width), nh = std::max(nh, plan.height);
      }
      return std::pair{nw, nh};
    };
    auto scaled = imaging::decode_scaled(file, options);
    if (!scaled) continue;
    for (std::size_t i = 0; i < list.size(); ++i) {
      // One plan, made from the full size, serves both sides, so they differ only in the pixels
      // they start from. The scaled image is passed with its full size because the plan refers to
      // that.
      const auto plan = imaging::plan_fit(full->width, full->height, list[i]);
      auto before = imaging::apply_fit(*full, full->width, full->height, plan);
      auto now = imaging::apply_fit(scaled->image, scaled->full_width, scaled->full_height, plan);
      if (!before || !now) continue;
      // Compared before encoding, which shows the effect of the scaled decode without the losses
      // of the codec.
      worst_pixels[i] = std::min(worst_pixels[i], ssim(*before, *now));
      // Both sides then go through the preset's own encoder and back, for the difference left in
      // the finished files.
      auto a = imaging::decode_posted(*imaging::encode_for(*before, list[i]), 0);
      auto b = imaging::decode_posted(*imaging::encode_for(*now, list[i]), 0);
      if (a && b) worst[i] = std::min(worst[i], ssim(*a, *b));
    }
    std::printf("%s: decoded %ux%u of %ux%u\n", fs::path(file).filename().c_str(), scaled->image.width,
                scaled->image.height, scaled->full_width, scaled->full_height);
  }
  for (std::size_t i = 0; i < list.size(); ++i)
    std::printf("lowest SSIM, %s: %.4f of the files, %.4f of their pixels before encoding\n", list[i].id.c_str(),
                worst[i], worst_pixels[i]);
}

double run_batch(std::size_t threads) {
  // Each thread count has its own folder, emptied first, so no output of an earlier run is in the
  // way.
  const fs::path out = bench_dir() / ("out-" + std::to_string(threads));
  fs::remove_all(out);
  batch::Options options;
  options.out_dir = out;
  options.threads = threads;
  // PIXMORA_BENCH_BUDGET_MB: the batch's memory budget instead of the built-in one.
  if (const char* mb = std::getenv("PIXMORA_BENCH_BUDGET_MB"); mb && *mb)
    options.memory_budget = std::size_t(std::strtoul(mb, nullptr, 10)) << 20;
  const auto paths = batch_paths();
  const auto list = batch_presets();
  // The clock starts after the folder is cleared and the lists are built, so only the export is
  // timed.
  const auto start = std::chrono::steady_clock::now();
  auto results = batch::export_files(paths, list, options);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Failures go to stderr because batch mode prints its seconds on stdout. They do not change the
  // time returned.
  for (const auto& r : results)
    if (!r.ok) std::fprintf(stderr, "batch failure: %s %s\n", r.srcPath.c_str(), r.error.value_or("").c_str());
  return s;
}

// Process modes for the script, before the benchmark runner starts.
const bool kModeHandled = [] {
  const char* mode = std::getenv("PIXMORA_BENCH_MODE");
  if (!mode) return false;
  if (std::strcmp(mode, "generate") == 0) {
    generate();
    std::exit(0);
  }
  if (std::strcmp(mode, "ssim") == 0) {
    // PIXMORA_BENCH_SSIM_FILES: the JPEGs to compare (space separated), else the batch's first four.
    std::vector<std::string> files;
    if (const char* list = std::getenv("PIXMORA_BENCH_SSIM_FILES"); list && *list) {
      std::string all(list);
      // Splits at spaces and skips empty pieces. In "a.jpg  b.jpg" the second space is found at
      // its own position, next == at, and adds nothing. The last name ends at the end of the
      // string.
      for (std::size_t at = 0, next; at < all.size(); at = next + 1) {
        next = all.find(' ', at);
        if (next == std::string::npos) next = all.size();
        if (next > at) files.push_back(all.substr(at, next - at));
      }
    } else {
      auto paths = batch_paths();
      files.assign(paths.begin(), paths.begin() + std::min<std::size_t>(4, paths.size()));
    }
    compare_scaled(files);
    std::exit(0);
  }
  if (std::strcmp(mode, "batch") == 0) {
    const char* t = std::getenv("PIXMORA_BENCH_THREADS");
    std::size_t threads = t ? std::strtoul(t, nullptr, 10) : 0;
    // This mode makes no inputs itself; they must be there from an earlier generate run.
    std::printf("%.3f\n", run_batch(threads));
    std::exit(0);
  }
  // An unknown mode falls through to here, and the benchmarks run as usual.
  return false;
}();

// Decoded at the first call and then shared. generate comes first so that the file exists, and
// callers fetch the image before their timed loop.
const Image& decoded_12mp() {
  static const Image img = [] {
    generate();
    return *imaging::decode(bench_dir() / "batch" / "img000.jpg");
  }();
  return img;
}

void BM_Decode(benchmark::State& state, const char* file) {
  generate();
  const fs::path p = bench_dir() / file;
  for (auto _ : state) {
    auto img = imaging::decode(p);
    // SkipWithError also ends the loop, so a failed decode is reported instead of timed.
    if (!img) state.SkipWithError(img.error().c_str());
    benchmark::DoNotOptimize(img);
  }
}
// UseRealTime goes by the wall clock; the default, CPU time of the main thread, would miss work
// done on other threads.
BENCHMARK_CAPTURE(BM_Decode, jpeg_24mp_orientation6, "jpeg24mp-o6.jpg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode, jpeg_12mp, "batch/img000.jpg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode, heic_12mp, "heic12mp.heic")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode, png_4000x3000_alpha, "png4000x3000-alpha.png")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResizeLanczos3To1080(benchmark::State& state) {
  const Image& src = decoded_12mp();
  // 1080 × 810 keeps the 4:3 shape of the 4000 × 3000 source.
  for (auto _ : state) benchmark::DoNotOptimize(imaging::resize_to(src, 1080, 810));
}
BENCHMARK(BM_ResizeLanczos3To1080)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResizeLanczos3To1080Alpha(benchmark::State& state) {
  // The library may call this function several times to settle the iteration count; the static
  // keeps the PNG from being decoded again each time.
  static const Image src = *imaging::decode(bench_dir() / "png4000x3000-alpha.png");
  for (auto _ : state) benchmark::DoNotOptimize(imaging::resize_to(src, 1080, 810));
}
BENCHMARK(BM_ResizeLanczos3To1080Alpha)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Encode(benchmark::State& state, const char* format, unsigned quality) {
  // Shared by all the encoder cases, so each of them works on the same pixels.
  static const Image small = *imaging::resize_to(decoded_12mp(), 1080, 1350);
  for (auto _ : state) {
    // Any name other than jpeg and webp means PNG, which takes no quality; its case passes 0 as a
    // filler.
    if (!std::strcmp(format, "jpeg")) benchmark::DoNotOptimize(imaging::encode_jpeg(small, quality));
    else if (!std::strcmp(format, "webp")) benchmark::DoNotOptimize(imaging::encode_webp(small, quality));
    else benchmark::DoNotOptimize(imaging::encode_png(small));
  }
}
BENCHMARK_CAPTURE(BM_Encode, jpeg_q92_1080x1350, "jpeg", 92)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Encode, jpeg_q85_1080x1350, "jpeg", 85)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Encode, webp_q82_1080x1350, "webp", 82)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Encode, png_level9_1080x1350, "png", 0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BatchExport(benchmark::State& state) {
  generate();
  // The argument 0 stands for one thread per hardware thread.
  const std::size_t threads = state.range(0) ? std::size_t(state.range(0)) : std::thread::hardware_concurrency();
  // Manual time: only the seconds run_batch measured count, not its clearing of the output folder.
  for (auto _ : state) state.SetIterationTime(run_batch(threads));
  state.counters["files"] = double(batch_files());
  state.counters["threads"] = double(threads);
}
BENCHMARK(BM_BatchExport)->Arg(1)->Arg(4)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

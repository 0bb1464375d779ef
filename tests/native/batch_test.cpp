// Batch export: order, events, cancelling, names, background removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <set>

#include "batch/batch.hpp"
#include "bg/bg.hpp"
#include "harness.hpp"
#include "imaging/decode.hpp"
#include "imaging/encode.hpp"
#include "imaging/memory_budget.hpp"
#include "imaging/run_preset.hpp"
#include "imaging_fixtures.hpp"
#include "platform/foreground_fake.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora;
using namespace pixmora::test;
using json = nlohmann::json;

// The id doubles as the name, and fit and quality are fixed, so tests built on this vary only in
// width, format and file name suffix. An empty suffix leaves the source's stem as it is.
json preset_json(std::string id, int width, std::string format = "jpeg", std::string suffix = "") {
  return {{"id", id}, {"name", id}, {"width", width}, {"fit", "width"}, {"format", format}, {"quality", 80},
          {"suffix", suffix}};
}

// A list that the parser rejects makes std::get throw std::bad_variant_access, so a mistake in a
// test's presets ends that test at once instead of exporting with nothing.
std::vector<presets::ExportPreset> presets_of(const json& list) {
  return std::get<std::vector<presets::ExportPreset>>(presets::parse_presets(list));
}

// Keeps the payloads in the order the host recorded them, which need not be the order of the input
// files.
std::vector<json> progress_events(const FakeHost& host) {
  std::vector<json> out;
  for (const auto& e : host.events())
    if (e.name == "batch-progress") out.push_back(e.payload);
  return out;
}

TEST(BatchExport, ResultsInInputOrderAndOneEventPerOutcome) {
  EnvGuard env;
  TestApp t;
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    fs::path p = env.root() / "Bilder" / ("bild" + std::to_string(i) + ".png");
    // The widths are 200, 300 and 400.
    write_bytes(p, png_bytes(gradient(200 + 100 * i, 100)));
    paths.push_back(p.string());
  }
  // The presets differ in both format and suffix, so the two outputs of one picture can be told
  // apart by name alone.
  json list = json::array({preset_json("a", 100), preset_json("b", 50, "webp", "-w")});
  auto r = t.invoke("export_files", json{{"paths", paths}, {"presets", list}});
  ASSERT_TRUE(r.is_ok()) << r.error();
  const json& results = r.value();
  ASSERT_EQ(results.size(), 6u);
  for (int i = 0; i < 3; ++i) {
    // Results are laid out file by file: file i with preset j sits at 2 * i + j, so file 1 fills
    // rows 2 and 3.
    EXPECT_EQ(results[2 * i]["srcPath"], paths[i]);
    EXPECT_EQ(results[2 * i]["presetId"], "a");
    EXPECT_EQ(results[2 * i + 1]["presetId"], "b");
    // With no outDir in the call, outputs go to a Pixmora folder beside the source.
    EXPECT_EQ(results[2 * i]["outPath"], (env.root() / "Bilder" / "Pixmora" / ("bild" + std::to_string(i) + ".jpg")).string());
    EXPECT_EQ(results[2 * i + 1]["outPath"], (env.root() / "Bilder" / "Pixmora" / ("bild" + std::to_string(i) + "-w.webp")).string());
    EXPECT_EQ(results[2 * i]["bytesIn"], fs::file_size(paths[i]));
  }
  auto events = progress_events(t.host);
  ASSERT_EQ(events.size(), 6u);
  std::set<int> done;
  for (const auto& e : events) {
    EXPECT_EQ(e["total"], 6);
    done.insert(e["done"].get<int>());
    EXPECT_TRUE(e["result"]["ok"].get<bool>());
  }
  // Files may finish in any order, so the counts are collected in a set. Six events that yield the
  // six values 1 to 6 mean that no count was skipped or sent twice.
  EXPECT_EQ(done, (std::set<int>{1, 2, 3, 4, 5, 6}));
}

TEST(BatchExport, EmptyListsAnswerAtOnceAndLeaveTheCancelFlag) {
  TestApp t;
  // Raised beforehand so the last check can tell an early return from a real run: a batch with
  // work to do lowers the flag, an empty one must leave it alone.
  batch::BATCH_CANCEL = true;
  // The path does not exist, yet no error row comes back, because a row belongs to a pair of file
  // and preset and here there are no presets.
  auto r = t.invoke("export_files", json{{"paths", {"/nowhere.png"}}, {"presets", json::array()}});
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(r.value(), json::array());
  r = t.invoke("export_files", json{{"paths", json::array()}, {"presets", json::array({preset_json("a", 10)})}});
  EXPECT_EQ(r.value(), json::array());
  EXPECT_TRUE(progress_events(t.host).empty());
  EXPECT_TRUE(batch::BATCH_CANCEL.load());
  // The flag outlives the TestApp, so it is lowered by hand to keep it from leaking into later
  // tests of the same process.
  batch::BATCH_CANCEL = false;
}

TEST(BatchExport, FailuresStayPerFile) {
  EnvGuard env;
  TestApp t;
  const fs::path good = env.root() / "in" / "ok.png";
  write_bytes(good, png_bytes(gradient(40, 30)));
  write_bytes(env.root() / "in" / "junk.jpg", Bytes8(64, 9));
  const std::string missing = (env.root() / "in" / "missing.jpg").string();
  // The second preset asks for cover but gives no height. It gets through the call itself and
  // fails only in its own rows.
  json list = json::array({preset_json("a", 20), {{"id", "bad"}, {"name", "bad"}, {"fit", "cover"}, {"width", 5}, {"format", "png"}, {"quality", 1}}});
  auto r = t.invoke("export_files", json{{"paths", {missing, good.string(), (env.root() / "in" / "junk.jpg").string()}},
                                         {"presets", list},
                                         {"outDir", (env.root() / "out").string()},
                                         {"removeBg", nullptr}});
  ASSERT_TRUE(r.is_ok());
  const json& v = r.value();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0]["error"], "err.fileMissing");
  EXPECT_EQ(v[0]["bytesIn"], 0);
  // Rows 0 and 1 are the missing file, 2 and 3 the good one, 4 and 5 the junk. Row 1 pairs the
  // missing file with the faulty preset, and the file's error is the one reported.
  EXPECT_EQ(v[1]["error"], "err.fileMissing");
  EXPECT_EQ(v[2]["ok"], true);
  EXPECT_EQ(v[2]["outPath"], (env.root() / "out" / "ok.jpg").string());
  EXPECT_EQ(v[3]["error"], "err.presetDims");
  EXPECT_EQ(v[4]["error"], "err.decode");
  EXPECT_EQ(progress_events(t.host).size(), 6u);  // failures are reported too
}

TEST(BatchExport, SameStemsNeverOverwriteEachOther) {
  EnvGuard env;
  std::vector<std::string> paths;
  for (const char* ext : {"jpg", "png", "webp", "tif", "bmp", "qoi"}) {
    fs::path p = env.root() / "in" / (std::string("foto.") + ext);
    write_bytes(p, png_bytes(gradient(64, 64)));  // content decides, not the name
    paths.push_back(p.string());
  }
  batch::Options options;
  options.out_dir = env.root() / "out";
  // All six sources have the stem foto, so with one preset and one folder each of them would like
  // to be foto-ig.jpg.
  auto results = batch::export_files(paths, presets_of(json::array({preset_json("ig", 32, "jpeg", "-ig")})), options);
  std::set<std::string> names;
  for (const auto& r : results) {
    ASSERT_TRUE(r.ok) << r.error.value_or("");
    names.insert(r.outPath);
  }
  EXPECT_EQ(names.size(), paths.size());
  // The names in the results could differ while a file was still lost, so the folder's entries are
  // counted too. The first of the sources to claim the plain name keeps it, as the next check
  // shows.
  EXPECT_EQ(std::distance(fs::directory_iterator(env.root() / "out"), fs::directory_iterator()), 6);
  EXPECT_TRUE(names.count((env.root() / "out" / "foto-ig.jpg").string()));
}

TEST(BatchExport, StemsAndFolders) {
  EXPECT_EQ(batch::stem_of("/a/Bilder/foto.heic"), "foto");
  // Only the last extension is dropped. A path with no file name at all, such as one ending in a
  // slash, falls back to a fixed stem.
  EXPECT_EQ(batch::stem_of("/a/arkiv.tar.gz"), "arkiv.tar");
  EXPECT_EQ(batch::stem_of("/a/"), "bild");
  EXPECT_EQ(batch::stem_of(""), "bild");
  // Neither byte is valid UTF-8, and each becomes one replacement character (EF BF BD), so the
  // stem can still be put in JSON.
  EXPECT_EQ(batch::stem_of(std::string("/a/\xff\xfe.png")), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(batch::out_folder_of("/a/Bilder/foto.heic", std::nullopt), fs::path("/a/Bilder/Pixmora"));
  EXPECT_EQ(batch::out_folder_of("foto.heic", std::nullopt), fs::path("./Pixmora"));
  EXPECT_EQ(batch::out_folder_of("/a/foto.heic", fs::path("/out")), fs::path("/out"));
}

TEST(BatchExport, CancelStopsFilesNotYetStarted) {
  EnvGuard env;
  std::vector<std::string> paths;
  for (int i = 0; i < 10; ++i) {
    fs::path p = env.root() / "in" / ("f" + std::to_string(i) + ".png");
    write_bytes(p, png_bytes(gradient(80, 60)));
    paths.push_back(p.string());
  }
  std::mutex m;
  std::vector<json> events;
  batch::Options options;
  // With one worker exactly one file has started when the flag goes up. More workers could have
  // several under way, and the counts below would no longer be fixed.
  options.threads = 1;
  options.out_dir = env.root() / "out";
  // The first outcome cancels: that file's other preset still finishes.
  options.progress = [&](const json& e) {
    std::lock_guard lock(m);
    events.push_back(e);
    batch::BATCH_CANCEL = true;
  };
  auto list = presets_of(json::array({preset_json("a", 40), preset_json("b", 20)}));
  auto results = batch::export_files(paths, list, options);
  ASSERT_EQ(results.size(), 20u);
  // Rows that are cancelled send no event. The first file's two presets report, and the other nine
  // files give 9 × 2 = 18 silent cancelled rows.
  EXPECT_EQ(events.size(), 2u);
  EXPECT_LT(events.back()["done"].get<int>(), 20);
  int cancelled = 0, ok = 0;
  for (const auto& r : results) {
    if (r.ok) ++ok;
    else if (r.error == "err.cancelled") ++cancelled;
  }
  EXPECT_EQ(ok, 2);
  EXPECT_EQ(cancelled, 18);
  for (std::size_t i = 0; i < results.size(); i += 2) {
    EXPECT_EQ(results[i].srcPath, paths[i / 2]);
    EXPECT_EQ(results[i].ok, results[i + 1].ok);  // a started file finishes all its presets
  }

  // The next batch clears the flag.
  options.progress = nullptr;
  auto again = batch::export_files({paths[0]}, list, options);
  EXPECT_TRUE(again[0].ok);
}

TEST(BatchExport, CancelCommandSetsTheFlag) {
  TestApp t;
  // Starting from false means that the true seen below can only come from the command.
  batch::BATCH_CANCEL = false;
  auto r = t.invoke("cancel_batch");
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(r.value(), nullptr);
  EXPECT_TRUE(batch::BATCH_CANCEL.load());
  batch::BATCH_CANCEL = false;
}

TEST(BatchExport, RemovingBackgroundsKeepsTheSourceSize) {
  EnvGuard env;
  TestApp t;
  // Subject: the left half of every analysed image.
  auto fake = std::make_shared<platform::FakeSegmenter>(
      [](std::uint32_t x, std::uint32_t, std::uint32_t w, std::uint32_t) -> std::uint8_t { return x < w / 2; });
  // The app and the test share one segmenter through the shared_ptr, which is why changing the
  // fake further down also affects later calls.
  t.app.manage<bg::SegmenterChoice>(bg::SegmenterChoice{fake});
  const fs::path with = env.root() / "in" / "person.png";
  write_bytes(with, png_bytes(gradient(120, 80)));
  auto r = t.invoke("export_files", json{{"paths", {with.string()}},
                                         {"presets", json::array({preset_json("p", 1000, "png")})},
                                         {"removeBg", true}});
  ASSERT_TRUE(r.is_ok());
  ASSERT_EQ(r.value()[0]["ok"], true) << r.value().dump();
  auto out = imaging::decode(r.value()[0]["outPath"].get<std::string>());
  ASSERT_TRUE(out.ok());
  // The preset asks for 1000 pixels but the source has 120, and outputs are never enlarged.
  EXPECT_EQ(out->width, 120u);
  // The subject ends at x = 60, so column 10 lies well inside it and column 110 well outside, away
  // from any softened edge.
  EXPECT_EQ(px(*out, 10, 40)[3], 255);
  EXPECT_EQ(px(*out, 110, 40)[3], 0);

  fake->no_observation = true;
  auto none = t.invoke("export_files", json{{"paths", {with.string()}},
                                            {"presets", json::array({preset_json("p", 10), preset_json("q", 20)})},
                                            {"removeBg", true}});
  EXPECT_EQ(none.value()[0]["error"], "bgErr.noSubject");
  EXPECT_EQ(none.value()[1]["error"], "bgErr.noSubject");
}

}  // namespace

namespace {

using namespace pixmora;
using namespace pixmora::test;
namespace fs = std::filesystem;

// Something like a photo: soft light, fine texture, hard edges and a little sensor noise.
Image photo_like(std::uint32_t w, std::uint32_t h, unsigned seed) {
  // Alpha starts at 255 and the loop writes only the three colours, so the picture is opaque.
  Image img{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 255)};
  // The standard fixes the output of mt19937 for a given seed, and plain remainders are used
  // instead of a distribution, so one seed draws the same picture with every standard library.
  std::mt19937 rng(seed);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = img.rgba.data() + (std::size_t(y) * w + x) * 4;
      // The squared radius is an eighth of the area: for 2400 × 1800 that is 540000, a radius of
      // about 735 pixels.
      const bool disc = (x - w / 2.0) * (x - w / 2.0) + (y - h / 2.0) * (y - h / 2.0) < w * h / 8.0;
      const int grain = int(rng() % 7) - 3;
      const int stripes = ((x / 7 + y / 11) % 2) * 40;
      // Grain runs from -3 to 3, so the sum can leave the byte range. Without the clamp a -3 at
      // the left edge would wrap to 253, a bright speck.
      p[0] = static_cast<std::uint8_t>(std::clamp(int(255 * x / w) + grain + (disc ? stripes : 0), 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(int(255 * y / h) + grain, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp((disc ? 200 : 60) + grain, 0, 255));
    }
  return img;
}

// Mean structural similarity of the luma of two images of one size (8 × 8 windows, step 4).
double ssim(const Image& a, const Image& b) {
  auto luma = [](const Image& im, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = im.rgba.data() + (std::size_t(y) * im.width + x) * 4;
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
  };
  // The usual SSIM constants, (0.01 × 255)² and (0.03 × 255)². They keep the quotient finite where
  // a window is flat or black.
  const double c1 = 6.5025, c2 = 58.5225;
  double sum = 0;
  int windows = 0;
  // Written as a sum because height - 8 would wrap around for an unsigned height below 8. The
  // windows follow a's size, so b must be at least as large.
  for (std::uint32_t y = 0; y + 8 <= a.height; y += 4)
    for (std::uint32_t x = 0; x + 8 <= a.width; x += 4) {
      double ma = 0, mb = 0, va = 0, vb = 0, cov = 0;
      for (std::uint32_t j = 0; j < 8; ++j)
        for (std::uint32_t i = 0; i < 8; ++i) ma += luma(a, x + i, y + j), mb += luma(b, x + i, y + j);
      ma /= 64, mb /= 64;
      for (std::uint32_t j = 0; j < 8; ++j)
        for (std::uint32_t i = 0; i < 8; ++i) {
          const double da = luma(a, x + i, y + j) - ma, db = luma(b, x + i, y + j) - mb;
          va += da * da, vb += db * db, cov += da * db;
        }
      // Dividing by 63 rather than 64 gives the sample variance. Identical windows score exactly 1
      // either way, as va, vb and cov are then equal.
      va /= 63, vb /= 63, cov /= 63;
      sum += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      ++windows;
    }
  return windows ? sum / windows : 1.0;
}

// JPEGs decoded at the smallest DCT scale that still covers the largest
// output give outputs of the same size that look the same as from a full
// decode, in every orientation, and a preset that needs the whole photo gets it.
TEST(BatchScaledDecode, OutputsMatchAFullDecode) {
  EnvGuard env;
  const json list = json::array({
      {{"id", "feed"}, {"name", "feed"}, {"width", 1080}, {"fit", "width"}, {"format", "jpeg"}, {"quality", 92}},
      {{"id", "post"}, {"name", "post"}, {"width", 1080}, {"height", 1350}, {"fit", "cover"}, {"format", "jpeg"}, {"quality", 85}, {"suffix", "-ig"}},
      {{"id", "web"}, {"name", "web"}, {"width", 1200}, {"fit", "width"}, {"format", "webp"}, {"quality", 82}, {"suffix", "-webb"}},
  });
  const auto presets = presets_of(list);
  struct Case {
    const char* name;
    std::uint32_t w, h;
    int orientation;
  };
  // EXIF orientations 5 and 6 swap the axes, so turned.jpg is stored as 2400 × 1800 but shown as
  // 1800 × 2400.
  for (const Case& c : {Case{"landscape.jpg", 2400, 1800, 1}, Case{"turned.jpg", 2400, 1800, 6},
                        Case{"mirrored.jpg", 1800, 2400, 5}}) {
    SCOPED_TRACE(c.name);
    const fs::path file = env.root() / "in" / c.name;
    write_bytes(file, with_exif(*imaging::encode_jpeg(photo_like(c.w, c.h, c.w + c.orientation), 90), c.orientation));
    // The decoder took the scale that covers the biggest output, no more.
    imaging::DecodeOptions decoding;
    // Answers the least size the decoded picture must cover, given the full one. The maxima are
    // taken per axis, so width and height may come from different presets.
    decoding.need = [&](std::uint32_t w, std::uint32_t h) {
      std::uint32_t nw = 0, nh = 0;
      for (const auto& p : presets) {
        auto plan = imaging::plan_fit(w, h, p);
        nw = std::max(nw, plan.width), nh = std::max(nh, plan.height);
      }
      return std::pair{nw, nh};
    };
    auto scaled = imaging::decode_scaled(file, decoding);
    ASSERT_TRUE(scaled) << scaled.error();
    auto full = imaging::decode(file);
    ASSERT_TRUE(full);
    EXPECT_EQ(scaled->full_width, full->width);
    EXPECT_EQ(scaled->full_height, full->height);
    // Without this the comparison below could pass by setting a full decode against another full
    // decode.
    EXPECT_LT(scaled->image.width, full->width);
    EXPECT_LT(scaled->image.height, full->height);

    batch::Options options;
    options.out_dir = env.root() / "out";
    auto results = batch::export_files({file.string()}, presets, options);
    ASSERT_EQ(results.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(results[i].ok) << results[i].error.value_or("");
      // The same preset on the whole photo, as every output was made before.
      const auto plan = imaging::plan_fit(full->width, full->height, presets[i]);
      auto before = imaging::apply_fit(*full, full->width, full->height, plan);
      // The plan is in the full photo's coordinates, so the full size goes along with the smaller
      // picture to let the cut land on the same part.
      auto now = imaging::apply_fit(scaled->image, scaled->full_width, scaled->full_height, plan);
      ASSERT_TRUE(before && now);
      EXPECT_EQ(results[i].width, before->width);
      EXPECT_EQ(results[i].height, before->height);
      // These stop the test on a mismatch, because ssim reads both pictures at the first one's
      // coordinates.
      ASSERT_EQ(now->width, before->width);
      ASSERT_EQ(now->height, before->height);
      // Compared before the lossy encoders, whose own choices would drown the difference.
      EXPECT_GE(ssim(*now, *before), 0.99) << presets[i].id;
    }
  }
  // A preset that keeps the photo as it is (never enlarged) needs all of it.
  const fs::path small = env.root() / "in" / "small.jpg";
  write_bytes(small, *imaging::encode_jpeg(photo_like(800, 600, 3), 90));
  batch::Options options;
  options.out_dir = env.root() / "out";
  auto kept = batch::export_files({small.string()}, presets_of(json::array({list[0], list[1]})), options);
  ASSERT_TRUE(kept[0].ok && kept[1].ok);
  EXPECT_EQ(kept[0].width, 800u);  // as it is
  // The preset's 1080 × 1350 is a 4:5 shape, so the full height of 600 gives a width of 600 × 1080
  // / 1350 = 480.
  EXPECT_EQ(kept[1].width, 480u);  // the centre cut at the photo's own resolution
  EXPECT_EQ(kept[1].height, 600u);
}

// A header that states far more than its file can hold is refused before
// its pixels are made, a file the decoders could not read is not decoded a
// second time, and a batch of such files holds no more than its budget
// and one file at a time beyond it.
TEST(BatchScaledDecode, LyingHeadersCannotRunUpMemory) {
  EnvGuard env;
  // This is 1 GiB, while 16384 × 8192 × 4 bytes is 512 MiB. The stated pictures would fit, so
  // their refusal below has to come from the header check and not from the budget.
  imaging::MemoryBudget budget(1u << 30);
  auto decoded_with_lease = [&](const fs::path& file, std::size_t& held) {
    imaging::MemoryLease lease(&budget);
    imaging::DecodeOptions options;
    options.lease = &lease;
    auto r = imaging::decode_scaled(file, options);
    // Read before returning, since the lease is local to this call.
    held = lease.held();
    return r ? std::string("ok") : r.error();
  };
  // 16384 × 8192 PNG and JPEG headers with a few bytes of data: no pixels at all.
  Bytes8 png = png_header_only(16384, 8192);
  Bytes8 jpeg = *imaging::encode_jpeg(solid(16, 16, 1, 2, 3), 90);
  // The bound keeps the write to i + 8 inside the buffer.
  for (std::size_t i = 0; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // the frame header's height and width
      // After the two marker bytes come two of length and one of precision, then height and width
      // with the high byte first: 0x2000 is 8192 and 0x4000 is 16384.
      jpeg[i + 5] = 0x20, jpeg[i + 6] = 0x00, jpeg[i + 7] = 0x40, jpeg[i + 8] = 0x00;
      break;
    }
  write_bytes(env.root() / "lying.png", png);
  write_bytes(env.root() / "lying.jpg", jpeg);
  for (const char* name : {"lying.png", "lying.jpg"}) {
    std::size_t held = 0;
    EXPECT_EQ(decoded_with_lease(env.root() / name, held), "err.decode") << name;
    EXPECT_EQ(held, 0u) << name;
  }
  // A GIF whose picture is cut short after its header: its buffer is made once, not twice.
  Bytes8 gif = gif_bytes(2048, 2048);
  gif.resize(gif.size() / 4);
  write_bytes(env.root() / "cut.gif", gif);
  std::size_t held = 0;
  EXPECT_EQ(decoded_with_lease(env.root() / "cut.gif", held), "err.decode");
  // One RGBA buffer of 16 MiB. A second decoding attempt on the same lease would show up here as a
  // larger figure.
  EXPECT_EQ(held, 2048u * 2048 * 4);

  // Twelve of them at once on twelve workers, with room for two: one at a time beyond the budget.
  std::vector<std::string> paths;
  for (int i = 0; i < 12; ++i) {
    paths.push_back((env.root() / ("cut" + std::to_string(i) + ".gif")).string());
    write_bytes(paths.back(), gif);
  }
  batch::Options options;
  options.out_dir = env.root() / "out";
  options.threads = 12;
  // Room for two decoded pictures (32 MiB) plus the bytes of all twelve files, which the workers
  // may have loaded at the same time.
  options.memory_budget = 2 * 2048 * 2048 * 4 + 12 * gif.size();
  std::size_t peak = 0;
  options.memory_peak = &peak;
  auto results = batch::export_files(paths, presets_of(json::array({preset_json("a", 100)})), options);
  for (const auto& r : results) EXPECT_EQ(r.error, "err.decode");
  // At most one more 16 MiB picture may go over, about 48 MiB besides the files. Twelve workers
  // decoding freely could reach 192 MiB.
  EXPECT_LE(peak, options.memory_budget + 2048u * 2048 * 4);
}

}  // namespace

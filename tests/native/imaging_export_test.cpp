// Encoders, resampling, export presets and the editor's export commands.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <set>
#include <thread>

#include "export/export.hpp"
#include "harness.hpp"
#include "imaging/cache_key.hpp"
#include "imaging/decode.hpp"
#include "imaging/encode.hpp"
#include "imaging/resize.hpp"
#include "imaging/run_preset.hpp"
#include "imaging_fixtures.hpp"
#include "presets/presets.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora;
using namespace pixmora::test;
using imaging::Image;
using json = nlohmann::json;

// Follows a picture from pixels to a file on disk: encoders, resampling and presets are called
// directly, then the export commands are invoked through a TestApp, which takes the picture as
// base64 PNG. Tests that write files declare EnvGuard first, so output lands in a temporary tree,
// and the app is destroyed before that tree is removed. This helper fills in the required preset
// keys a test leaves out; emplace keeps a key that is already there. It suits only JSON that
// parses, since std::get throws otherwise.
presets::ExportPreset preset(json j) {
  j.emplace("id", "p");
  j.emplace("name", "P");
  j.emplace("quality", 85);
  j.emplace("format", "jpeg");
  auto p = presets::parse_preset(j);
  EXPECT_TRUE(std::holds_alternative<presets::ExportPreset>(p)) << std::get<std::string>(p);
  return std::get<presets::ExportPreset>(p);
}

// Runs a shell command and answers its exit status.
int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// Each channel is mixed with white by its alpha: 200 at alpha 128 gives 200 × 128 / 255 + 127 =
// 227.4, stored as 227. At alpha 0 the hidden colour must vanish, so 1, 2, 3 becomes pure white.
TEST(ImagingEncode, FlattenOntoWhite) {
  Image img{3, 1, {200, 100, 0, 128, 10, 20, 30, 255, 1, 2, 3, 0}};
  auto rgb = imaging::flatten_white(img);
  EXPECT_EQ((std::vector<int>(rgb.rgb.begin(), rgb.rgb.end())), (std::vector<int>{227, 177, 127, 10, 20, 30, 255, 255, 255}));
}

TEST(ImagingEncode, QualityIsClampedToOneToHundred) {
  EXPECT_EQ(imaging::clamp_quality(0), 1);
  EXPECT_EQ(imaging::clamp_quality(1), 1);
  EXPECT_EQ(imaging::clamp_quality(100), 100);
  EXPECT_EQ(imaging::clamp_quality(250), 100);
  // Quality 0 and 1 give the same JPEG, 100 and 250 as well.
  Image img = gradient(64, 64);
  EXPECT_EQ(*imaging::encode_jpeg(img, 0), *imaging::encode_jpeg(img, 1));
  EXPECT_EQ(*imaging::encode_jpeg(img, 250), *imaging::encode_jpeg(img, 100));
  EXPECT_EQ(*imaging::encode_webp(img, 0), *imaging::encode_webp(img, 1));
  // Equal output at the ends could also mean that quality is ignored, so this shows that it does
  // reach the encoder.
  EXPECT_LT(imaging::encode_jpeg(img, 1)->size(), imaging::encode_jpeg(img, 100)->size());
}

TEST(ImagingEncode, OutputsReadBackWithIndependentTools) {
  EnvGuard env;
  Image img = gradient(120, 80, true);
  for (std::uint32_t y = 0; y < 8; ++y)  // one fully transparent JPEG block: white
    for (std::uint32_t x = 0; x < 8; ++x) img.rgba[(y * 120 + x) * 4 + 3] = 0;
  const fs::path dir = env.root();
  // An opaque picture is used on purpose, since an encoder could be tempted to drop the alpha
  // channel for it.
  write_bytes(dir / "a.png", *imaging::encode_png(solid(20, 10, 1, 2, 3)));
  write_bytes(dir / "a.jpg", *imaging::encode_jpeg(img, 85));
  write_bytes(dir / "a.webp", *imaging::encode_webp(img, 82));
  // pngcheck reads colour type 6 (RGBA) even for an opaque image.
  ASSERT_EQ(run("command -v pngcheck && command -v djpeg && command -v dwebp"), 0) << "tools missing";
  // A pipeline answers with the status of its last command, so 0 means that grep found the text.
  EXPECT_EQ(run("pngcheck -v " + (dir / "a.png").string() + " | grep -q 'RGB+alpha'"), 0);
  // The other program does the decoding and writes a plain PPM, so the JPEG is not judged by the
  // decoder of the code under test.
  EXPECT_EQ(run("djpeg -pnm -outfile " + (dir / "a.ppm").string() + " " + (dir / "a.jpg").string()), 0);
  EXPECT_EQ(run("dwebp " + (dir / "a.webp").string() + " -pam -o " + (dir / "w.pam").string()), 0);
  auto ppm = imaging::decode(dir / "a.ppm");
  ASSERT_TRUE(ppm.ok());
  EXPECT_EQ(ppm->width, 120u);
  // JPEG is lossy, so nearly white is accepted instead of exactly 255.
  EXPECT_GE(px(*ppm, 0, 0)[0], 245);  // the transparent pixel came out white
  EXPECT_GE(px(*ppm, 0, 0)[2], 245);
  auto pam = imaging::decode(dir / "w.pam");
  ASSERT_TRUE(pam.ok());
  EXPECT_EQ(pam->height, 80u);
  EXPECT_LT(px(*pam, 0, 0)[3], 30);  // alpha survived in the WebP
}

TEST(ImagingEncode, WebpRefusesSidesItCannotHold) {
  // WebP allows 16383 pixels a side, so this is one too many, although the size guard for photos
  // accepts 16384.
  Image wide{16384, 1, std::vector<std::uint8_t>(16384 * 4, 255)};
  auto r = imaging::encode_webp(wide, 80);
  ASSERT_FALSE(r.ok());
  // Only the prefix is fixed. What follows it may vary, so the test does not pin it down.
  EXPECT_TRUE(r.error().starts_with("err.encode: ")) << r.error();
  // An Image without pixels must give an error rather than an empty file.
  EXPECT_FALSE(imaging::encode_png(Image{}).ok());
}

TEST(ImagingEncode, CacheKeyFollowsTheFile) {
  EnvGuard env;
  const fs::path f = env.root() / "k.png";
  write_bytes(f, {1, 2, 3});
  const std::string a = imaging::cache_key(f);
  EXPECT_EQ(a.size(), 16u);
  // The key is 64 bits written as lower-case hex, which gives the 16 characters.
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(imaging::cache_key(f), a);
  // UTIME_OMIT leaves the access time alone, and the second entry sets the modification time to a
  // fixed value with 5 nanoseconds.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  const std::string b = imaging::cache_key(f);
  EXPECT_NE(b, a);
  // Writing changes the modification time, so it is set back afterwards. The length, now 4 bytes
  // instead of 3, is then what differs from the key in b.
  write_bytes(f, {1, 2, 3, 4});
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  EXPECT_NE(imaging::cache_key(f), b);  // same time, new length
  // Files that do not exist still get a key, and the path has to be part of it, as nothing else
  // tells these two apart.
  EXPECT_NE(imaging::cache_key(env.root() / "gone"), imaging::cache_key(env.root() / "gone2"));
  // SipHash-1-3 with zero keys of the empty message (the published test vector).
  EXPECT_EQ(imaging::siphash13({}), 0xd1fba762150c532cull);
}

TEST(ImagingResize, LanczosKeepsFlatColourAndTransparencyDoesNotTint) {
  // Lanczos weights include negative ones. Unless they add up to exactly one for each output
  // pixel, a flat colour would drift or show ripples.
  Image flat = solid(400, 300, 90, 160, 220);
  auto r = imaging::resize_to(flat, 123, 77);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->width, 123u);
  for (std::size_t i = 0; i < r->rgba.size(); i += 4) {
    ASSERT_EQ(r->rgba[i], 90);
    ASSERT_EQ(r->rgba[i + 2], 220);
  }
  // Red opaque half next to fully transparent green: no green may bleed into the red.
  Image half = solid(100, 10, 0, 255, 0, 0);
  // The transparent half still holds green in its colour bytes. A filter that averaged colour
  // without weighing it by alpha would pull that green into the edge.
  for (std::uint32_t y = 0; y < 10; ++y)
    for (std::uint32_t x = 0; x < 50; ++x) std::memcpy(half.rgba.data() + (y * 100 + x) * 4, "\xff\x00\x00\xff", 4);
  // Each output column covers about 3.03 source columns, so column 16 spans roughly 48.5 to 51.5
  // and straddles the border at 50.
  auto h = imaging::resize_to(half, 33, 5);
  ASSERT_TRUE(h.ok());
  for (std::uint32_t x = 0; x < 33; ++x) {
    const std::uint8_t* p = px(*h, x, 2);
    // Where alpha is 0 the colour cannot be seen, so it is not checked.
    if (p[3] > 0) {
      EXPECT_EQ(p[1], 0) << "x " << x;
    }
  }
  // A zero side is answered with an error that starts with its own key, not with an empty picture.
  EXPECT_FALSE(imaging::resize_to(flat, 0, 10).ok());
  EXPECT_TRUE(imaging::resize_to(flat, 0, 10).error().starts_with("err.resize: "));
}

// The columns are the source size and the expected size. Pictures are never enlarged, so 800 × 600
// stays as it is for a width of 1080. Cover crops to the preset's proportions first: 1080 × 1350
// is 4 to 5, so 800 × 600 is cut to 480 × 600 and left at that, while 4000 × 3000 is cut to 2400 ×
// 3000 and then reduced to 1080 × 1350.
TEST(ImagingPresets, FitRules) {
  struct Case {
    json preset;
    std::uint32_t sw, sh, w, h;
  } cases[] = {
      {{{"width", 1080}, {"fit", "width"}}, 4000, 3000, 1080, 810},
      {{{"width", 1080}, {"fit", "width"}}, 800, 600, 800, 600},
      {{{"height", 1350}, {"fit", "height"}}, 1000, 3000, 450, 1350},
      {{{"width", 1080}, {"height", 1080}, {"fit", "contain"}}, 4000, 3000, 1080, 810},
      {{{"width", 1080}, {"height", 1080}, {"fit", "contain"}}, 500, 400, 500, 400},
      {{{"width", 1080}, {"height", 1350}, {"fit", "cover"}}, 4000, 3000, 1080, 1350},
      {{{"width", 1080}, {"height", 1350}, {"fit", "cover"}}, 800, 600, 480, 600},
      {{{"width", 1080}, {"height", 1350}, {"fit", {{"cover", nullptr}}}}, 1080, 1080, 864, 1080},
      {{{"width", 1080}, {"height", 1920}, {"fit", "cover"}}, 3000, 4000, 1080, 1920},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preset.dump() + " on " + std::to_string(c.sw) + "x" + std::to_string(c.sh));
    // The fit may be given as a word or as an object such as {"cover": null}, and both forms have
    // to lead to the same rule.
    auto out = imaging::fit_image(gradient(c.sw, c.sh), preset(c.preset));
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->width, c.w);
    EXPECT_EQ(out->height, c.h);
  }
  // Cover at the source's own resolution is its centre: from x = 160 of 800 for 480 wide.
  Image src = gradient(800, 600);
  auto cut = imaging::fit_image(src, preset({{"width", 1080}, {"height", 1350}, {"fit", "cover"}}));
  // Comparing with the source's column 160 proves that the cut is centred, (800 - 480) / 2, and
  // that no resampling touched the pixels.
  EXPECT_EQ(px(*cut, 0, 0)[0], px(src, 160, 0)[0]);
  // Each of these lacks a dimension its fit needs, or has it as 0. They parse without complaint,
  // so the check belongs to fit_image and not to the parser.
  for (json bad : {json{{"fit", "cover"}, {"width", 1080}}, json{{"fit", "width"}}, json{{"fit", "height"}},
                   json{{"fit", "contain"}, {"height", 5}}, json{{"fit", "width"}, {"width", 0}}}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_EQ(imaging::fit_image(src, preset(bad)).error(), "err.presetDims");
  }
}

TEST(ImagingPresets, ReadingPresets) {
  // Shows what is tolerated: a null height counts as absent, an unknown key is ignored, and the
  // format may be an object. Quality 255 is the highest value the parser takes, even though the
  // encoders clamp to 100.
  json good = {{"id", "ig"}, {"name", "IG"}, {"width", 1080}, {"height", nullptr}, {"fit", "width"},
               {"format", {{"webp", nullptr}}}, {"quality", 255}, {"extra", true}};
  auto p = presets::parse_preset(good);
  ASSERT_TRUE(std::holds_alternative<presets::ExportPreset>(p));
  EXPECT_EQ(std::get<presets::ExportPreset>(p).format, presets::OutFormat::Webp);
  EXPECT_FALSE(std::get<presets::ExportPreset>(p).height);
  EXPECT_EQ(std::get<presets::ExportPreset>(p).suffix, "");
  // The keys that must be present. Width, height and suffix may be left out.
  for (const char* key : {"id", "name", "fit", "format", "quality"}) {
    // Starts from the good preset each time, so exactly one key is missing and the refusal can be
    // traced to it.
    json j = good;
    j.erase(key);
    EXPECT_TRUE(std::holds_alternative<std::string>(presets::parse_preset(j))) << key;
  }
  // Quality must be a whole number from 0 to 255, and text such as "10" is not converted to a
  // number.
  std::vector<std::pair<const char*, json>> wrong = {
      {"fit", "fill"}, {"format", "gif"}, {"quality", 256}, {"quality", -1}, {"quality", 5.5},
      {"width", -3},   {"width", "10"},   {"suffix", 3},    {"id", 1},       {"fit", {{"cover", 1}}}};
  for (const auto& [key, value] : wrong) {
    json j = good;
    j[key] = value;
    EXPECT_TRUE(std::holds_alternative<std::string>(presets::parse_preset(j))) << key << " " << value.dump();
  }
}

TEST(ImagingPresets, RunPresetWritesResultsAndFailures) {
  EnvGuard env;
  // Neither folder exists yet, so run_preset has to create both levels.
  const fs::path out = env.root() / "out" / "deep";
  Image src = gradient(400, 300, true);
  auto r = imaging::run_preset(src, preset({{"width", 100}, {"fit", "width"}, {"format", "png"}, {"suffix", "-s"}}),
                               "canvas", 1234, out, "foto");
  ASSERT_TRUE(r.ok) << r.error.value_or("");
  EXPECT_EQ(r.outPath, (out / "foto-s.png").string());
  EXPECT_EQ(r.width, 100u);
  EXPECT_EQ(r.height, 75u);
  // The input size is passed in by the caller and only reported back, while bytesOut must match
  // the file actually written.
  EXPECT_EQ(r.bytesIn, 1234u);
  EXPECT_EQ(r.bytesOut, fs::file_size(out / "foto-s.png"));
  // Success is sent to the page with an explicit null error, so the key is there in both cases.
  EXPECT_EQ(presets::to_json(r)["error"], nullptr);

  auto second = imaging::run_preset(src, preset({{"width", 100}, {"fit", "width"}, {"format", "png"}, {"suffix", "-s"}}),
                                    "canvas", 0, out, "foto");
  // A taken name is not overwritten. The number goes after the suffix and before the extension,
  // and counting starts at 2.
  EXPECT_EQ(second.outPath, (out / "foto-s 2.png").string());

  // A stem cannot lead into another folder.
  auto sneaky = imaging::run_preset(src, preset({{"width", 10}, {"fit", "width"}}), "canvas", 0, out, "../../x");
  ASSERT_TRUE(sneaky.ok);
  EXPECT_EQ(fs::path(sneaky.outPath).parent_path(), out);

  const fs::path never = env.root() / "never";
  // Cover needs both sides, and the height is missing here. The failure is returned as a result
  // with empty output fields, while bytesIn keeps the 5 that was given.
  auto failed = imaging::run_preset(src, preset({{"fit", "cover"}, {"width", 1080}}), "canvas", 5, never, "x");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "err.presetDims");
  EXPECT_EQ(failed.outPath, "");
  EXPECT_EQ(failed.width, 0u);
  EXPECT_EQ(failed.bytesOut, 0u);
  EXPECT_EQ(failed.bytesIn, 5u);
  EXPECT_FALSE(fs::exists(never));  // no folder when nothing is written

  // A plain file stands where a folder is needed, so creating the folder below it must fail.
  write_bytes(env.root() / "file", {1});
  auto blocked = imaging::run_preset(src, preset({{"width", 10}, {"fit", "width"}}), "canvas", 0, env.root() / "file" / "sub", "x");
  EXPECT_EQ(blocked.error, "err.outDir");
}

// Looking for a free name and then creating the file in a second step would let two threads choose
// the same one. The name has to be claimed in a single step.
TEST(ImagingPresets, ConcurrentWritersNeverShareAName) {
  EnvGuard env;
  const fs::path out = env.root() / "same";
  Image src = gradient(64, 48);
  auto p = preset({{"width", 32}, {"fit", "width"}, {"suffix", "-ig"}});
  // Sized before the threads start, so each one writes only its own element and no lock is needed.
  std::vector<std::string> paths(16);
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&, i] { paths[i] = imaging::run_preset(src, p, "x", 0, out, "foto").outPath; });
  // The threads use the locals above by reference, so all must finish before the results are read
  // or the test returns.
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), 16u);
  EXPECT_TRUE(fs::exists(out / "foto-ig.jpg"));
  // Sixteen writers use the plain name and then 2 to 16, so the last number also shows that none
  // was skipped.
  EXPECT_TRUE(fs::exists(out / "foto-ig 16.jpg"));
}

// --- commands -------------------------------------------------------------------

json canvas_args(const Image& img, const fs::path& out, json presets, std::string base = "Min design") {
  // The picture travels as a data URL, the form a page gets from a canvas. PNG keeps the pixels
  // exact, so any loss comes from the preset being tested.
  return {{"pngBase64", "data:image/png;base64," + imaging::base64_encode(*imaging::encode_png(img))},
          {"baseName", base},
          {"outDir", out.string()},
          {"presets", presets}};
}

TEST(ExportCommands, ExportCanvasRunsEveryPresetInOrder) {
  EnvGuard env;
  TestApp t;
  const fs::path out = env.root() / "export";
  // Preset b has no height for its cover fit and must fail on its own without stopping the others.
  // Preset c produces the same file name as a.
  json list = json::array({{{"id", "a"}, {"name", "A"}, {"width", 100}, {"fit", "width"}, {"format", "jpeg"}, {"quality", 80}},
                           {{"id", "b"}, {"name", "B"}, {"fit", "cover"}, {"width", 10}, {"format", "png"}, {"quality", 0}},
                           {{"id", "c"}, {"name", "C"}, {"width", 100}, {"fit", "width"}, {"format", "jpeg"}, {"quality", 80}},
                           {{"id", "d"}, {"name", "D"}, {"width", 50}, {"height", 50}, {"fit", "cover"}, {"format", "webp"}, {"quality", 70}, {"suffix", "-sq"}}});
  // The spaces around the base name have to be trimmed before it becomes part of a file name.
  auto answer = t.invoke("export_canvas", canvas_args(gradient(300, 200), out, list, "  Min design "));
  ASSERT_TRUE(answer.is_ok()) << answer.error();
  const json& r = answer.value();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0]["presetId"], "a");
  EXPECT_EQ(r[0]["srcPath"], "canvas");
  EXPECT_EQ(r[0]["outPath"], (out / "Min design.jpg").string());
  EXPECT_EQ(r[0]["width"], 100);
  // 200 × 100 / 300 = 66.7, rounded to 67.
  EXPECT_EQ(r[0]["height"], 67);
  EXPECT_EQ(r[1]["ok"], false);
  EXPECT_EQ(r[1]["error"], "err.presetDims");
  // The name without a number was taken by the first preset, and the failed one in between used
  // none up.
  EXPECT_EQ(r[2]["outPath"], (out / "Min design 2.jpg").string());
  EXPECT_EQ(r[3]["outPath"], (out / "Min design-sq.webp").string());
  EXPECT_EQ(r[3]["width"], 50);
  EXPECT_GT(r[0]["bytesIn"].get<int>(), 0);

  // Without presets there is nothing to write, so the answer is an empty list and the folder is
  // not created.
  auto empty = t.invoke("export_canvas", canvas_args(gradient(30, 20), env.root() / "none", json::array(), " "));
  ASSERT_TRUE(empty.is_ok());
  EXPECT_EQ(empty.value(), json::array());
  EXPECT_FALSE(fs::exists(env.root() / "none"));

  auto blank = t.invoke("export_canvas", canvas_args(gradient(30, 20), out, json::array({list[0]}), "   "));
  // A name of nothing but spaces is replaced by "bild".
  EXPECT_EQ(blank.value()[0]["outPath"], (out / "bild.jpg").string());

  json bad = canvas_args(gradient(30, 20), out, list);
  bad["pngBase64"] = "not base64!";
  // An unreadable picture fails the whole call, unlike a bad dimension, which fails only its own
  // preset. Text that is not base64 and bytes that are not a picture get the same key.
  EXPECT_EQ(t.invoke("export_canvas", bad).error(), "err.decode");
  bad["pngBase64"] = imaging::base64_encode(Bytes8{'n', 'o', 'p', 'e'});
  EXPECT_EQ(t.invoke("export_canvas", bad).error(), "err.decode");
  // A preset that cannot be parsed also refuses the whole call, with a message that names the
  // argument.
  json unreadable = canvas_args(gradient(30, 20), out, json::array({{{"id", "x"}}}));
  auto refused = t.invoke("export_canvas", unreadable);
  ASSERT_FALSE(refused.is_ok());
  EXPECT_NE(refused.error().find("invalid args `presets`"), std::string::npos) << refused.error();
}

// A rendered page is exported at any size the decoders' memory allows: the
// size guard of imported photos does not apply to it.
TEST(ExportCommands, CanvasExportSkipsTheSizeGuardButNotTheAllowance) {
  EnvGuard env;
  TestApp t;
  const fs::path out = env.root() / "out";
  // The box of 20000 is larger than the page, and contain never enlarges, so the page keeps its
  // size of 17000 × 10.
  json list = json::array({{{"id", "j"}, {"name", "J"}, {"fit", "contain"}, {"width", 20000}, {"height", 20000}, {"format", "jpeg"}, {"quality", 80}},
                           {{"id", "w"}, {"name", "W"}, {"fit", "contain"}, {"width", 20000}, {"height", 20000}, {"format", "webp"}, {"quality", 80}}});
  // 17000 is above the side limit of 16384, so a guarded decoder would have refused this page.
  auto wide = t.invoke("export_canvas", canvas_args(solid(17000, 10, 10, 20, 30), out, list, "bred"));
  ASSERT_TRUE(wide.is_ok()) << wide.error();
  EXPECT_EQ(wide.value()[0]["ok"], true);
  EXPECT_EQ(wide.value()[0]["width"], 17000);
  EXPECT_EQ(wide.value()[0]["height"], 10);
  // WebP holds at most 16383 pixels a side: that preset fails alone.
  EXPECT_EQ(wide.value()[1]["ok"], false);
  EXPECT_TRUE(wide.value()[1]["error"].get<std::string>().starts_with("err.encode: ")) << wide.value()[1];
  // Beyond the 512 MiB allowance: undecodable as a canvas.
  json huge = canvas_args(solid(1, 1, 0, 0, 0), out, list);
  // One row more than the allowance: 16384 × 8193 × 4 is 65,536 bytes over 512 MiB.
  huge["pngBase64"] = imaging::base64_encode(png_header_only(16384, 8193));
  EXPECT_EQ(t.invoke("export_canvas", huge).error(), "err.decode");
  // Imported photos keep the guard.
  EXPECT_EQ(imaging::decode_posted(png_bytes(solid(17000, 10, 0, 0, 0)), 2700).error(), "err.tooLarge");
}

TEST(ExportCommands, SavePngAtPath) {
  EnvGuard env;
  TestApp t;
  const std::string png = imaging::base64_encode(*imaging::encode_png(gradient(8, 8)));
  // The folders do not exist yet, and the extension is in capitals. Both have to be accepted, and
  // the answer must give the path back as it was sent.
  const fs::path target = env.root() / "a" / "b" / "Sida.PNG";
  auto ok = t.invoke("save_png_at_path", json{{"path", target.string()}, {"pngBase64", "data:image/png;base64," + png}});
  ASSERT_TRUE(ok.is_ok()) << ok.error();
  EXPECT_EQ(ok.value(), target.string());
  EXPECT_TRUE(imaging::decode(target).ok());
  // Replacing an existing file leaves no temporary behind.
  ASSERT_TRUE(t.invoke("save_png_at_path", json{{"path", target.string()}, {"pngBase64", png}}).is_ok());
  // Counts every entry in the folder, so a leftover under any name would show.
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);

  // The extension is checked as well as the content: JPEG data under a .png name is refused just
  // like text that is not base64.
  struct Case {
    std::string path, data, error;
  } cases[] = {
      {(env.root() / "x.jpg").string(), png, "err.extension"},
      {(env.root() / "x").string(), png, "err.extension"},
      {(env.root() / "x.png").string(), imaging::base64_encode(*imaging::encode_jpeg(gradient(4, 4), 80)), "err.decode"},
      {(env.root() / "x.png").string(), "@@@", "err.decode"},
  };
  for (const auto& c : cases) EXPECT_EQ(t.invoke("save_png_at_path", json{{"path", c.path}, {"pngBase64", c.data}}).error(), c.error);
  // The parent is a plain file, so the folder cannot be made.
  write_bytes(env.root() / "plain", {1});
  EXPECT_EQ(t.invoke("save_png_at_path", json{{"path", (env.root() / "plain" / "x.png").string()}, {"pngBase64", png}}).error(),
            "err.outDir");
}

// Finished pages go to "Pixmora/klar" in the private temporary folder; what
// another user could plant there must never redirect the write.
TEST(ExportCommands, FinishedPagesStayInAPrivateFolder) {
  EnvGuard env;
  TestApp t;
  const std::string png = imaging::base64_encode(*imaging::encode_png(gradient(8, 8)));
  // EnvGuard points XDG_RUNTIME_DIR at the "runtime" folder, and the private temporary folder is
  // "pixmora" inside it.
  const fs::path temp = env.root() / "runtime" / "pixmora";
  const fs::path klar = temp / "Pixmora" / "klar";
  auto save = [&](const fs::path& p) { return t.invoke("save_png_at_path", json{{"path", p.string()}, {"pngBase64", png}}); };
  // Uses lstat so that a link is described itself and not what it points to. The mask keeps only
  // the permission bits, and a failed call gives 0, which matches no expected mode.
  auto mode = [](const fs::path& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
  };

  // Made with 0700 folders; a folder someone opened up is closed again.
  ASSERT_TRUE(save(klar / "a.png").is_ok());
  EXPECT_EQ(mode(temp / "Pixmora"), 0700u);
  EXPECT_EQ(mode(klar), 0700u);
  // Opens the folder to everyone, so the next save has to set 0700 again and not only when it
  // creates the folder.
  fs::permissions(klar, fs::perms::all, fs::perm_options::replace);
  ASSERT_TRUE(save(klar / "b.png").is_ok());
  EXPECT_EQ(mode(klar), 0700u);

  // A link in place of the folder is refused, and nothing lands where it points.
  const fs::path elsewhere = env.root() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::remove_all(klar);
  // A link to a directory would pass an ordinary "is it a folder" check, so the code has to look
  // at the entry itself.
  fs::create_directory_symlink(elsewhere, klar);
  EXPECT_EQ(save(klar / "c.png").error(), "err.outDir");
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // Removes the link, not its target. The parent is then empty, which fs::remove requires of a
  // directory.
  fs::remove(klar);
  fs::remove(temp / "Pixmora");
  // The same trick one level higher, which shows that every folder on the way is examined and not
  // just the last.
  fs::create_directory_symlink(elsewhere, temp / "Pixmora");
  EXPECT_EQ(save(klar / "c.png").error(), "err.outDir");
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // With the link gone, the next save has to build both folders again.
  fs::remove(temp / "Pixmora");

  // A link in place of the file is replaced by the page, never written through.
  const fs::path victim = env.root() / "victim.txt";
  write_bytes(victim, {'k', 'e', 'e', 'p'});
  ASSERT_TRUE(save(klar / "d.png").is_ok());
  fs::create_symlink(victim, klar / "e.png");
  ASSERT_TRUE(save(klar / "e.png").is_ok());
  // The entry itself must have been replaced by a regular file. Opening the old name for writing
  // would have followed the link into the victim.
  EXPECT_FALSE(fs::is_symlink(klar / "e.png"));
  EXPECT_TRUE(imaging::decode(klar / "e.png").ok());
  // Still the 4 bytes written above, so nothing went through the link.
  EXPECT_EQ(fs::file_size(victim), 4u);

  // A way out with ".." is an ordinary path, not the private folder.
  EXPECT_TRUE(save(klar / ".." / ".." / ".." / "out" / "f.png").is_ok());
  // From klar the three steps up lead through Pixmora and pixmora to "runtime", so the page ends
  // up in its "out" folder.
  EXPECT_TRUE(fs::exists(env.root() / "runtime" / "out" / "f.png"));
}

}  // namespace

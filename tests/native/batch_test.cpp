// Batch export: order, events, cancelling, names, background removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "batch/batch.hpp"
#include "bg/bg.hpp"
#include "harness.hpp"
#include "imaging/decode.hpp"
#include "imaging/encode.hpp"
#include "imaging_fixtures.hpp"
#include "platform/foreground_fake.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora;
using namespace pixmora::test;
using json = nlohmann::json;

json preset_json(std::string id, int width, std::string format = "jpeg", std::string suffix = "") {
  return {{"id", id}, {"name", id}, {"width", width}, {"fit", "width"}, {"format", format}, {"quality", 80},
          {"suffix", suffix}};
}

std::vector<presets::ExportPreset> presets_of(const json& list) {
  return std::get<std::vector<presets::ExportPreset>>(presets::parse_presets(list));
}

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
    write_bytes(p, png_bytes(gradient(200 + 100 * i, 100)));
    paths.push_back(p.string());
  }
  json list = json::array({preset_json("a", 100), preset_json("b", 50, "webp", "-w")});
  auto r = t.invoke("export_files", json{{"paths", paths}, {"presets", list}});
  ASSERT_TRUE(r.is_ok()) << r.error();
  const json& results = r.value();
  ASSERT_EQ(results.size(), 6u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(results[2 * i]["srcPath"], paths[i]);
    EXPECT_EQ(results[2 * i]["presetId"], "a");
    EXPECT_EQ(results[2 * i + 1]["presetId"], "b");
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
  EXPECT_EQ(done, (std::set<int>{1, 2, 3, 4, 5, 6}));
}

TEST(BatchExport, EmptyListsAnswerAtOnceAndLeaveTheCancelFlag) {
  TestApp t;
  batch::BATCH_CANCEL = true;
  auto r = t.invoke("export_files", json{{"paths", {"/nowhere.png"}}, {"presets", json::array()}});
  ASSERT_TRUE(r.is_ok());
  EXPECT_EQ(r.value(), json::array());
  r = t.invoke("export_files", json{{"paths", json::array()}, {"presets", json::array({preset_json("a", 10)})}});
  EXPECT_EQ(r.value(), json::array());
  EXPECT_TRUE(progress_events(t.host).empty());
  EXPECT_TRUE(batch::BATCH_CANCEL.load());
  batch::BATCH_CANCEL = false;
}

TEST(BatchExport, FailuresStayPerFile) {
  EnvGuard env;
  TestApp t;
  const fs::path good = env.root() / "in" / "ok.png";
  write_bytes(good, png_bytes(gradient(40, 30)));
  write_bytes(env.root() / "in" / "junk.jpg", Bytes8(64, 9));
  const std::string missing = (env.root() / "in" / "missing.jpg").string();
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
  auto results = batch::export_files(paths, presets_of(json::array({preset_json("ig", 32, "jpeg", "-ig")})), options);
  std::set<std::string> names;
  for (const auto& r : results) {
    ASSERT_TRUE(r.ok) << r.error.value_or("");
    names.insert(r.outPath);
  }
  EXPECT_EQ(names.size(), paths.size());
  EXPECT_EQ(std::distance(fs::directory_iterator(env.root() / "out"), fs::directory_iterator()), 6);
  EXPECT_TRUE(names.count((env.root() / "out" / "foto-ig.jpg").string()));
}

TEST(BatchExport, StemsAndFolders) {
  EXPECT_EQ(batch::stem_of("/a/Bilder/foto.heic"), "foto");
  EXPECT_EQ(batch::stem_of("/a/arkiv.tar.gz"), "arkiv.tar");
  EXPECT_EQ(batch::stem_of("/a/"), "bild");
  EXPECT_EQ(batch::stem_of(""), "bild");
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
  EXPECT_EQ(out->width, 120u);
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

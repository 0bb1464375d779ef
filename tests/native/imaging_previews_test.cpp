// Previews, thumbnails, web images and documents from PNG data.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "harness.hpp"
#include "imaging/cache_key.hpp"
#include "imaging/decode.hpp"
#include "imaging/previews.hpp"
#include "imaging_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora;
using namespace pixmora::test;
using json = nlohmann::json;

// The cache the app is expected to use under the guard's own root; the previews, thumbs and docs
// folders checked below sit inside it.
fs::path cache_dir(const EnvGuard& env) { return env.root() / "cache" / "se.quarn.pixmora"; }

// A failed decode is recorded without ending the test, and the caller goes on with a default
// Image.
imaging::Image decode_file(const fs::path& p) {
  auto r = imaging::decode(p);
  EXPECT_TRUE(r.ok()) << p;
  return r.ok() ? std::move(r).value() : imaging::Image{};
}

TEST(ImagingPreviews, ImportBoundsThePreviewAndReportsTheSource) {
  EnvGuard env;
  TestApp t;
  const fs::path src = env.root() / "pics" / "big.jpg";
  write_bytes(src, *imaging::encode_jpeg(gradient(6000, 4000), 70));
  auto r = t.invoke("import_image", json{{"path", src.string()}});
  ASSERT_TRUE(r.is_ok()) << r.error();
  const json& v = r.value();
  EXPECT_EQ(v["originalPath"], src.string());
  EXPECT_EQ(v["width"], 6000);
  EXPECT_EQ(v["height"], 4000);
  // The longer side is held to 4096 and the other follows: 4000 * 4096 / 6000 = 2730.67, rounded
  // to 2731.
  EXPECT_EQ(v["previewWidth"], 4096);
  EXPECT_EQ(v["previewHeight"], 2731);
  EXPECT_EQ(v["hasAlpha"], false);
  EXPECT_EQ(v["cacheDoc"], false);
  EXPECT_EQ(v["sizeBytes"], fs::file_size(src));
  const fs::path preview = v["previewPath"].get<std::string>();
  // The file name comes from the cache key of the source, so the test can work out the path
  // without asking the app.
  EXPECT_EQ(preview, cache_dir(env) / "previews" / (imaging::cache_key(src) + ".jpg"));
  // Decodes the file itself, so the reported size is checked against what was really written.
  auto back = decode_file(preview);
  EXPECT_EQ(back.width, 4096u);
  EXPECT_EQ(back.height, 2731u);

  // Unchanged source: the same preview, not written again.
  struct stat before {};
  ::stat(preview.c_str(), &before);
  auto again = t.invoke("import_image", json{{"path", src.string()}});
  ASSERT_TRUE(again.is_ok());
  EXPECT_EQ(again.value()["previewPath"], v["previewPath"]);
  struct stat after {};
  ::stat(preview.c_str(), &after);
  // A new file moved into place would change the inode, and a rewrite in place would change the
  // modification time, so both are compared.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST(ImagingPreviews, TransparencyKeepsAPngPreview) {
  EnvGuard env;
  imaging::Image img = solid(50, 40, 10, 20, 30);
  // Only the first pixel is translucent, so one such pixel must be enough to choose PNG over JPEG.
  img.rgba[3] = 128;
  const fs::path src = env.root() / "a.png";
  write_bytes(src, png_bytes(img));
  auto r = imaging::make_preview(cache_dir(env), src);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->hasAlpha);
  EXPECT_TRUE(r->previewPath.ends_with(".png"));
  // The source is below the size limit and is not enlarged.
  EXPECT_EQ(r->previewWidth, 50u);
  // PNG is lossless, so the alpha value must come back exactly.
  EXPECT_EQ(decode_file(r->previewPath).rgba[3], 128);
}

TEST(ImagingPreviews, DamagedCachedPreviewIsMadeAgain) {
  EnvGuard env;
  const fs::path src = env.root() / "a.jpg";
  write_bytes(src, *imaging::encode_jpeg(gradient(300, 200), 80));
  auto first = imaging::make_preview(cache_dir(env), src);
  ASSERT_TRUE(first.ok());
  Bytes8 cut = read_bytes(first->previewPath);
  // Keeps the first third, so the file still starts like a JPEG but its data ends early. The
  // source is untouched, which means the second call finds this damaged file under the same name.
  cut.resize(cut.size() / 3);
  write_bytes(first->previewPath, cut);
  auto second = imaging::make_preview(cache_dir(env), src);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second->previewWidth, 300u);
  EXPECT_EQ(decode_file(second->previewPath).width, 300u);
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(cache_dir(env) / "previews"), fs::directory_iterator()), 1);
}

TEST(ImagingPreviews, ImportErrors) {
  EnvGuard env;
  TestApp t;
  EXPECT_EQ(t.invoke("import_image", json{{"path", (env.root() / "none.jpg").string()}}).error(), "err.fileMissing");
  // The file exists but its bytes match no image format, so the error must differ from the one for
  // a missing file.
  write_bytes(env.root() / "junk.png", Bytes8(100, 7));
  auto junk = t.invoke("import_image", json{{"path", (env.root() / "junk.png").string()}});
  ASSERT_FALSE(junk.is_ok()) << junk.value().dump();
  EXPECT_EQ(junk.error(), "err.decode");
  // A cache folder that cannot be made.
  fs::remove_all(cache_dir(env) / "previews");
  // A plain file now holds the folder's name, so the folder cannot be created. The remove_all
  // before it clears any real folder, which could not be opened for writing as a file.
  write_bytes(cache_dir(env) / "previews", {1});
  write_bytes(env.root() / "ok.png", png_bytes(solid(2, 2, 1, 1, 1)));
  // The source is a valid PNG, so the failure can come only from storing the preview.
  auto blocked = t.invoke("import_image", json{{"path", (env.root() / "ok.png").string()}});
  ASSERT_FALSE(blocked.is_ok()) << blocked.value().dump();
  EXPECT_EQ(blocked.error(), "err.cache");
}

TEST(ImagingPreviews, Thumbnails) {
  EnvGuard env;
  TestApp t;
  struct Case {
    // Source size, then expected thumbnail size. The longer side is held to 256 and small images
    // are not enlarged: 1000x4000 becomes 64x256, while 100x50 stays as it is.
    std::uint32_t w, h, tw, th;
  } cases[] = {{100, 50, 100, 50}, {1000, 4000, 64, 256}, {300, 300, 256, 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const fs::path src = env.root() / (std::to_string(c.w) + "x" + std::to_string(c.h) + ".png");
    // The sources carry alpha, yet the thumbnail is still expected to be a JPEG.
    write_bytes(src, png_bytes(gradient(c.w, c.h, true)));
    auto r = t.invoke("make_thumb", json{{"path", src.string()}});
    ASSERT_TRUE(r.is_ok()) << r.error();
    const fs::path thumb = r.value().get<std::string>();
    EXPECT_EQ(thumb, cache_dir(env) / "thumbs" / (imaging::cache_key(src) + ".jpg"));
    auto img = decode_file(thumb);
    EXPECT_EQ(img.width, c.tw);
    EXPECT_EQ(img.height, c.th);
  }
  // An existing thumbnail is answered as it is.
  const fs::path src = env.root() / "100x50.png";
  const fs::path thumb = cache_dir(env) / "thumbs" / (imaging::cache_key(src) + ".jpg");
  // A 7x7 black image cannot be the thumbnail of this source, so finding the same bytes afterwards
  // proves that the existing file was kept.
  Bytes8 other = *imaging::encode_jpeg(solid(7, 7, 0, 0, 0), 50);
  write_bytes(thumb, other);
  ASSERT_TRUE(t.invoke("make_thumb", json{{"path", src.string()}}).is_ok());
  EXPECT_EQ(read_bytes(thumb), other);
  // A cut-short one is made again.
  write_bytes(thumb, Bytes8(other.begin(), other.begin() + 20));
  ASSERT_TRUE(t.invoke("make_thumb", json{{"path", src.string()}}).is_ok());
  EXPECT_EQ(decode_file(thumb).width, 100u);
}

TEST(ImagingPreviews, WebImages) {
  EnvGuard env;
  TestApp t;
  // The image is posted as raw bytes, not as JSON, and the reply is raw as well. The width is held
  // to 2700, and 3024 * 2700 / 4032 gives a height of 2025.
  auto jpeg = t.invoke("image_to_web", app::Bytes(*imaging::encode_jpeg(gradient(4032, 3024), 70)));
  ASSERT_TRUE(jpeg.is_ok()) << jpeg.error();
  ASSERT_TRUE(jpeg.is_raw());
  auto img = imaging::decode_posted(jpeg.bytes(), 0);
  // A JPEG starts with 0xFF, so this confirms the format of an opaque result.
  EXPECT_EQ(jpeg.bytes()[0], 0xFF);
  EXPECT_EQ(img->width, 2700u);
  EXPECT_EQ(img->height, 2025u);

  auto png = t.invoke("image_to_web", app::Bytes(png_bytes(gradient(30, 20, true))));
  ASSERT_TRUE(png.is_ok());
  // The second byte of the PNG signature is 'P'; a source with alpha must stay PNG.
  EXPECT_EQ(png.bytes()[1], 'P');
  // A JSON body and an empty one must both be answered with the decode error.
  EXPECT_EQ(t.invoke("image_to_web", json{{"x", 1}}).error(), "err.decode");
  EXPECT_EQ(t.invoke("image_to_web", app::Bytes{}).error(), "err.decode");

  // HEIC goes through the platform decoder, capped there.
  Bytes8 heic = heif_bytes(gradient(800, 600));
  auto web = imaging::web_image_from_bytes(heic, 400);
  ASSERT_TRUE(web.ok()) << web.error();
  auto w = imaging::decode_posted(*web, 0);
  EXPECT_EQ(w->width, 400u);
  EXPECT_EQ(w->height, 300u);
}

TEST(ImagingPreviews, DocumentsFromPngData) {
  EnvGuard env;
  TestApp t;
  const std::string png = imaging::base64_encode(png_bytes(gradient(40, 30)));
  // The data URL prefix is accepted and dropped, the name is trimmed, and the colon and slash each
  // become a hyphen, so the name cannot point into another folder.
  auto named = t.invoke("create_doc_from_png", json{{"pngBase64", "data:image/png;base64," + png}, {"name", " Min bild: 1/2 "}});
  ASSERT_TRUE(named.is_ok()) << named.error();
  EXPECT_EQ(named.value()["originalPath"], (cache_dir(env) / "docs" / "Min bild- 1-2.png").string());
  EXPECT_EQ(named.value()["cacheDoc"], true);
  EXPECT_EQ(named.value()["width"], 40);
  // A blank name falls back to "bild". The first file is still there on the second round, so that
  // one gets a number instead of overwriting it.
  for (const char* expected : {"bild.png", "bild 2.png"}) {
    auto r = t.invoke("create_doc_from_png", json{{"pngBase64", png}, {"name", "  "}});
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(fs::path(r.value()["originalPath"].get<std::string>()).filename(), expected);
  }
  // Nordic letters, underscore and hyphen are kept. The check mark takes three bytes in UTF-8 but
  // becomes a single hyphen, so names are replaced by character and not by byte.
  auto nordic = t.invoke("create_doc_from_png", json{{"pngBase64", png}, {"name", "Höst_ö-åå ✓"}});
  EXPECT_EQ(fs::path(nordic.value()["originalPath"].get<std::string>()).filename(), "Höst_ö-åå -.png");

  // Not valid base64, so it fails before there are any image bytes.
  EXPECT_EQ(t.invoke("create_doc_from_png", json{{"pngBase64", "%%%"}, {"name", "x"}}).error(), "err.decode");
  // Valid base64 whose content is no PNG, so the failure comes a step later than in the case
  // above.
  auto junk = t.invoke("create_doc_from_png", json{{"pngBase64", imaging::base64_encode(Bytes8(50, 3))}, {"name", "junk"}});
  EXPECT_EQ(junk.error(), "err.decode");
  EXPECT_TRUE(fs::exists(cache_dir(env) / "docs" / "junk.png"));  // written, then the preview failed
}

}  // namespace

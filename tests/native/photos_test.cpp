// Adding to the Pictures folder, and installed font families.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "harness.hpp"
#include "imaging/cache_key.hpp"
#include "imaging/encode.hpp"
#include "imaging_fixtures.hpp"
#include "photos/photos.hpp"
#include "platform/font_families.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora;
using namespace pixmora::test;
using json = nlohmann::json;

// A small valid image of 3 by 2 pixels, as bare base64 without a data URL prefix.
std::string png64() { return imaging::base64_encode(png_bytes(solid(3, 2, 1, 2, 3))); }

fs::path album(const EnvGuard& env) { return env.home() / "Pictures" / "Pixmora"; }

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // With an error code a missing folder gives an empty list instead of an exception; the tests
  // rely on this where nothing may have been created. Directory order is unspecified, hence the
  // sorting.
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(PhotosNames, FileNamesFromItemNames) {
  // The number gets at least two digits. Of a path only the part after the last slash remains,
  // colons and backslashes become hyphens, control characters become spaces, and dots and spaces
  // at the ends go. If nothing is left, "Pixmora-" and the number stand in. The limit is 120
  // characters, not bytes: 118 letters leave room for "å" and "ä" but not for "ö".
  struct Case {
    std::size_t i;
    std::string name, expected;
  } cases[] = {
      {1, "Sida 1.png", "01-Sida 1.png"},
      {2, "", "02-Pixmora-02.png"},
      {1, "/Users/x/a:b.png", "01-a-b.png"},
      {3, "..hidden..", "03-hidden.png"},
      {4, "  .  ", "04-Pixmora-04.png"},
      {5, "tab\there", "05-tab here.png"},
      {12, "back\\slash", "12-back-slash.png"},
      {6, std::string("c1\xC2\x85x"), "06-c1 x.png"},  // U+0085 is a control character
      {7, std::string(130, 'a') + ".png", "07-" + std::string(120, 'a') + ".png"},
      {8, std::string(125, 'a') + "åäö", "08-" + std::string(120, 'a') + ".png"},
      {9, std::string(118, 'a') + "åäö", "09-" + std::string(118, 'a') + "åä.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(photos::file_name_for(c.i, c.name), c.expected) << c.name;
}

TEST(PhotosImport, PngsAreAddedInOrderWithoutReplacingAnything) {
  EnvGuard env;
  TestApp t;
  write_bytes(album(env) / "01-Sida 1.png", {1, 2, 3});  // already there from before
  // One item has the data URL prefix and the other is bare base64; both forms are accepted.
  json items = json::array({{{"name", "Sida 1.png"}, {"pngBase64", "data:image/png;base64," + png64()}},
                            {{"name", ""}, {"pngBase64", png64()}}});
  auto r = t.invoke("photos_import_pngs", json{{"items", items}});
  ASSERT_TRUE(r.is_ok()) << r.error();
  EXPECT_EQ(r.value(), 2);
  // The taken name gets " 2" before its extension. It sorts ahead of the old file because a space
  // comes before a full stop.
  EXPECT_EQ(names_in(album(env)), (std::vector<std::string>{"01-Sida 1 2.png", "01-Sida 1.png", "02-Pixmora-02.png"}));
  EXPECT_EQ(read_bytes(album(env) / "01-Sida 1.png"), (Bytes8{1, 2, 3}));
  // The temporary folder of the call is gone.
  EXPECT_TRUE(names_in(env.root() / "cache" / "se.quarn.pixmora" / "photos-export").empty());
}

// The whole list is checked before anything is added: the good first item beside each bad one must
// not reach the album either.
TEST(PhotosImport, CountsAndInvalidItemsAddNothing) {
  EnvGuard env;
  TestApp t;
  json one = {{"name", "a"}, {"pngBase64", png64()}};
  EXPECT_EQ(t.invoke("photos_import_pngs", json{{"items", json::array()}}).error(), "photosErr.count");
  EXPECT_EQ(t.invoke("photos_import_pngs", json{{"items", json(std::vector<json>(61, one))}}).error(), "photosErr.count");
  const std::string jpeg = imaging::base64_encode(*imaging::encode_jpeg(solid(4, 4, 0, 0, 0), 80));
  // Three ways to fail: valid base64 of another image format, text that is not base64, and a PNG
  // signature that breaks off after four bytes.
  for (const std::string& bad : {jpeg, std::string("not base64"), imaging::base64_encode(Bytes8{0x89, 'P', 'N', 'G'})}) {
    json items = json::array({one, {{"name", "b"}, {"pngBase64", bad}}});
    EXPECT_EQ(t.invoke("photos_import_pngs", json{{"items", items}}).error(), "photosErr.invalid");
  }
  EXPECT_TRUE(names_in(album(env)).empty());
  EXPECT_TRUE(names_in(env.root() / "cache" / "se.quarn.pixmora" / "photos-export").empty());
  // A number as the name and no image at all fail while the arguments are parsed, so the message
  // names the argument instead of giving a photosErr key.
  auto shape = t.invoke("photos_import_pngs", json{{"items", json::array({{{"name", 3}}})}});
  EXPECT_NE(shape.error().find("invalid args `items`"), std::string::npos);
}

TEST(PhotosImport, AnUnwritableAlbumIsAPermissionError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  EnvGuard env;
  fs::create_directories(album(env));
  // The folder can still be entered and listed, but no file can be created in it.
  fs::permissions(album(env), fs::perms::owner_read | fs::perms::owner_exec);
  auto r = photos::import_pngs(env.root() / "cache", {{"a", png64()}});
  EXPECT_EQ(r.error(), "photosErr.permission");
  // The check above is an EXPECT, so this line runs even when it fails and the folder gets its
  // permissions back.
  fs::permissions(album(env), fs::perms::owner_all);
}

// The extension is matched without regard to case and kept as written. A second import of the same
// film adds "Reel 2.MOV" and leaves the first copy alone.
TEST(PhotosImport, Videos) {
  EnvGuard env;
  TestApp t;
  const fs::path film = env.root() / "films" / "Reel.MOV";
  write_bytes(film, Bytes8(1000, 7));
  auto r = t.invoke("photos_import_video", json{{"path", film.string()}});
  ASSERT_TRUE(r.is_ok()) << r.error();
  EXPECT_EQ(r.value(), 1);
  EXPECT_EQ(read_bytes(album(env) / "Reel.MOV").size(), 1000u);
  EXPECT_TRUE(fs::exists(film));  // copied, never moved
  EXPECT_TRUE(t.invoke("photos_import_video", json{{"path", film.string()}}).is_ok());
  EXPECT_TRUE(fs::exists(album(env) / "Reel 2.MOV"));

  write_bytes(env.root() / "films" / "clip.avi", {1});
  // A folder with a valid video extension passes the check on the name but is no file, so it is
  // reported as missing, while the existing .avi is reported as invalid.
  fs::create_directories(env.root() / "films" / "folder.mp4");
  EXPECT_EQ(t.invoke("photos_import_video", json{{"path", (env.root() / "films" / "clip.avi").string()}}).error(), "photosErr.invalid");
  EXPECT_EQ(t.invoke("photos_import_video", json{{"path", (env.root() / "films" / "folder.mp4").string()}}).error(), "err.fileMissing");
  EXPECT_EQ(t.invoke("photos_import_video", json{{"path", (env.root() / "films" / "gone.m4v").string()}}).error(), "err.fileMissing");
}

TEST(FontFamilies, InstalledFamiliesAreSortedAndUnique) {
  TestApp t;
  auto r = t.invoke("font_families");
  ASSERT_TRUE(r.is_ok());
  auto names = r.value().get<std::vector<std::string>>();
  ASSERT_FALSE(names.empty()) << "fontconfig lists no fonts (fonts-dejavu-core is a dependency)";
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Comparing neighbours is enough to find duplicates because the list was just seen to be sorted.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  // DejaVu Sans comes in several styles and is listed once.
  EXPECT_EQ(std::count(names.begin(), names.end(), "DejaVu Sans"), 1);
}

}  // namespace

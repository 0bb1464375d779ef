// Project archives: moving images out and back, the exact ZIP form, and what
// the reader does with plain files, damaged entries and crafted archives.
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <utime.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include <random>

#include "harness.hpp"
#include "project/archive.hpp"
#include "project/codec.hpp"
#include "project_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora;
using namespace pixmora::test;
using project::read_project;
using project::write_archive;

// Writes a ZIP by hand, so tests can build what our writer never makes.
void craft_zip(const fs::path& path, const std::vector<std::tuple<std::string, std::string, bool>>& entries) {
  fs::create_directories(path.parent_path());
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  for (const auto& [name, bytes, deflate] : entries) {
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, deflate ? Z_DEFLATED : 0,
                                    deflate ? Z_BEST_SPEED : 0, 0),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zf, bytes.data(), static_cast<unsigned>(bytes.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
  }
  ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

std::string asset_name(std::string_view bytes, std::string_view ext) {
  return project::sha256_hex(bytes) + "." + std::string(ext);
}

TEST(ProjectCodec, Base64RunsEndAtTheFirstOtherCharacter) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=0123456789+/=ABCDEF";
  for (std::size_t len = 0; len < 70; ++len) {
    for (char stop : {'"', '\\', '-', ':', '\0', '\x80', '\xff', '*', '.', '>', '@', '[', '`', '{'}) {
      std::string text = "x" + alphabet.substr(0, len) + stop + "AAAA";
      EXPECT_EQ(project::base64_run(text, 1), len) << len << " then " << int(stop);
    }
    EXPECT_EQ(project::base64_run("x" + alphabet.substr(0, len), 1), len);  // to the end of the text
  }
}

TEST(ProjectCodec, Base64DecodesOnlyTheCanonicalForm) {
  for (std::size_t n = 0; n < 40; ++n) {
    std::string bytes = random_bytes(n, static_cast<unsigned>(n));
    EXPECT_EQ(project::base64_decode(b64(bytes)), bytes) << n;
  }
  for (const char* bad : {"A", "AB=", "A===", "AB=C", "AB==AAAA", "AB\"\"", "AQ=A", "AR==", "AAB=", "-_-_"})
    EXPECT_FALSE(project::base64_decode(bad)) << bad;
  EXPECT_EQ(project::base64_decode("AQ=="), std::string("\x01"));
  EXPECT_EQ(project::base64_decode("AAE="), std::string("\0\x01", 2));
}

TEST(ProjectAssets, WhichDataUrlsMoveOut) {
  std::string bytes = random_bytes(1500, 7);
  std::string run = b64(bytes);  // 2,000 characters, padded
  struct Case {
    const char* what;
    std::string text;
    std::size_t assets;
  };
  std::string padded_1020 = b64(random_bytes(765, 1));  // exactly 1,020 characters
  std::string run_1024 = b64(random_bytes(768, 2));     // exactly 1,024 characters
  std::vector<Case> cases = {
      {"a run of 1,024 characters", "data:image/png;base64," + run_1024, 1},
      {"a run shorter than 1,024", "data:image/png;base64," + padded_1020, 0},
      {"an unpadded run", "data:image/png;base64," + run + "AB", 0},
      {"stray bits before the padding", "data:image/png;base64," + run.substr(0, run.size() - 4) + "AB==", 0},
      {"an unknown subtype", "data:image/x-icon;base64," + run, 0},
      {"a subtype longer than 23 characters", "data:image/" + std::string(24, 'p') + ";base64," + run, 0},
      {"no base64 marker", "data:image/png;charset=x," + run, 0},
      {"upper-case subtype", "data:image/PNG;base64," + run, 1},
      {"svg", "data:image/svg+xml;base64," + run, 1},
  };
  for (const auto& c : cases) {
    auto doc = project_assets::extract(c.text);
    EXPECT_EQ(doc.assets.size(), c.assets) << c.what;
    if (c.assets == 0) {
      EXPECT_EQ(doc.text, c.text) << c.what;
    }
  }
  EXPECT_EQ(project_assets::extract("data:image/PNG;base64," + run).assets[0].name, asset_name(bytes, "png"));
  EXPECT_EQ(project_assets::extract("data:image/svg+xml;base64," + run).assets[0].name, asset_name(bytes, "svg"));
  EXPECT_EQ(project_assets::extract("data:image/pjpeg;base64," + run).text, "pxm-asset:" + asset_name(bytes, "jpg"));
}

TEST(ProjectAssets, RepeatedImagesAreStoredOnceInFirstOccurrenceOrder) {
  std::string a = random_bytes(1500, 1), b = random_bytes(1500, 2);
  std::string url_a = "data:image/png;base64," + b64(a);
  std::string text = "[\"" + url_a + "\",\"data:image/png;base64," + b64(b) + "\",\"" + url_a +
                     "\",\"data:image/jpeg;base64," + b64(a) + "\"]";
  auto doc = project_assets::extract(text);
  ASSERT_EQ(doc.assets.size(), 3u);
  EXPECT_EQ(doc.assets[0].name, asset_name(a, "png"));
  EXPECT_EQ(doc.assets[1].name, asset_name(b, "png"));
  EXPECT_EQ(doc.assets[2].name, asset_name(a, "jpg"));
  EXPECT_EQ(doc.assets[0].bytes, a);
  EXPECT_EQ(doc.text, "[\"pxm-asset:" + asset_name(a, "png") + "\",\"pxm-asset:" + asset_name(b, "png") +
                          "\",\"pxm-asset:" + asset_name(a, "png") + "\",\"pxm-asset:" + asset_name(a, "jpg") + "\"]");
}

// A run of base64 swallows the "data" of a URL right behind it; the URL it
// cut short must stay text, not be copied a second time.
TEST(ProjectAssets, AdjoiningDataUrlsKeepTheDocumentJson) {
  const std::string a = "data:image/png;base64," + std::string(1024, 'A');
  const std::string b = "data:image/png;base64," + std::string(1024, 'B');
  const std::string text = "{\"src\":\"" + a + b + "\"}";
  auto doc = project_assets::extract(text);
  ASSERT_EQ(doc.assets.size(), 1u);  // "AAAA…Adata" decodes; the rest is ":image/png;base64,BBBB…"
  EXPECT_EQ(doc.text, "{\"src\":\"pxm-asset:" + doc.assets[0].name + b.substr(4) + "\"}");
  EXPECT_FALSE(nlohmann::json::parse(doc.text, nullptr, false).is_discarded());
}

// Random designs built from data URLs that adjoin, nest and break off in every
// way: the archive gives the text back byte for byte and its linked document
// stays JSON.
TEST(ProjectAssets, RandomDocumentsRoundTrip) {
  EnvGuard env;
  std::mt19937 rng(20260117);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  // Subtypes that come back as written ("PNG" and "pjpeg" are normalised, tested above).
  const std::vector<std::string> subtypes = {"png", "jpeg", "webp", "svg+xml", "x-icon", "gif"};
  auto run_of = [&](std::size_t len) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string r(len, 'A');
    for (auto& c : r) c = kAlphabet[pick(64)];
    return r;
  };
  auto piece = [&]() -> std::string {
    const std::string head = "data:image/" + subtypes[pick(subtypes.size())];
    switch (pick(9)) {
      case 0: return head + ";base64," + b64(random_bytes(765 + pick(40), static_cast<unsigned>(rng())));  // padded
      case 1: return head + ";base64," + run_of(1024 + 4 * pick(3));      // a multiple of 4
      case 2: return head + ";base64," + run_of(1021 + pick(8));          // any length
      case 3: return head + ";base64," + run_of(1020) + "data";           // ends in the next URL's start
      case 4: return head + ";charset=utf-8," + run_of(1100);             // no base64 marker
      case 5: return head;                                                // cut off
      case 6: return "data:image/";                                       // only the prefix
      case 7: return "\\\"";                                              // an escaped quote
      default: return run_of(pick(12));                                   // loose text
    }
  };
  for (int round = 0; round < 60; ++round) {
    std::string strings;
    const std::size_t count = 1 + pick(6);
    for (std::size_t i = 0; i < count; ++i) {
      std::string s;
      for (std::size_t k = 1 + pick(5); k > 0; --k) s += piece();
      strings += (i ? ",\"" : "\"") + s + "\"";
    }
    const std::string doc = "{\"v\":2,\"pages\":[" + strings + "]}";
    ASSERT_FALSE(nlohmann::json::parse(doc, nullptr, false).is_discarded()) << round;
    const fs::path file = env.root() / ("r" + std::to_string(round) + ".pixmora");
    ASSERT_TRUE(write_archive(doc, file)) << round;
    auto linked = read_project(file, false);
    ASSERT_TRUE(linked) << round;
    EXPECT_FALSE(nlohmann::json::parse(*linked, nullptr, false).is_discarded()) << "round " << round;
    auto back = read_project(file, true);
    ASSERT_TRUE(back) << round;
    EXPECT_TRUE(*back == doc) << "round " << round;  // megabytes of text: not printed
  }
}

class ProjectArchive : public ::testing::Test {
 protected:
  EnvGuard env;
  fs::path dir = env.root() / "files";
};

TEST_F(ProjectArchive, RoundTripsWithAndWithoutImages) {
  std::string plain = design_with({"data:image/png;base64,AAAA"});
  std::string images = design_with({data_url("png", 1), data_url("jpeg", 2), data_url("png", 1)});
  ASSERT_TRUE(write_archive(plain, dir / "plain.pixmora"));
  ASSERT_TRUE(write_archive(images, dir / "nested" / "images.pixmora"));  // the folder is made first

  EXPECT_EQ(entry_names(dir / "plain.pixmora"), std::vector<std::string>{"document.json"});
  auto names = entry_names(dir / "nested" / "images.pixmora");
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "document.linked.json");
  EXPECT_EQ(names[1], "assets/" + asset_name(random_bytes(1500, 1), "png"));
  EXPECT_EQ(names[2], "assets/" + asset_name(random_bytes(1500, 2), "jpg"));

  EXPECT_EQ(*read_project(dir / "plain.pixmora", true), plain);
  EXPECT_EQ(*read_project(dir / "nested" / "images.pixmora", true), images);
  // Without embedding (the project list) the references stay.
  auto linked = read_project(dir / "nested" / "images.pixmora", false);
  ASSERT_TRUE(linked);
  EXPECT_NE(linked->find("pxm-asset:"), std::string::npos);
  EXPECT_EQ(linked->find("data:image/png;base64,"), std::string::npos);
}

TEST_F(ProjectArchive, SubtypesComeBackInTheirStoredForm) {
  std::string bytes = random_bytes(1500, 3);
  std::string text = "[\"data:image/PNG;base64," + b64(bytes) + "\",\"data:image/pjpeg;base64," + b64(bytes) + "\"]";
  ASSERT_TRUE(write_archive(text, dir / "a.pixmora"));
  EXPECT_EQ(*read_project(dir / "a.pixmora", true),
            "[\"data:image/png;base64," + b64(bytes) + "\",\"data:image/jpeg;base64," + b64(bytes) + "\"]");
}

TEST_F(ProjectArchive, SameDesignGivesSameBytesAndAnyZipToolAcceptsThem) {
  std::string doc = design_with({data_url("png", 1), data_url("webp", 2)});
  ASSERT_TRUE(write_archive(doc, dir / "one.pixmora", {{"recovery.json", "{\"savedAt\":1}"}}));
  ASSERT_EQ(::utime((dir / "one.pixmora").c_str(), nullptr), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(write_archive(doc, dir / "two.pixmora", {{"recovery.json", "{\"savedAt\":1}"}}));
  EXPECT_EQ(slurp(dir / "one.pixmora"), slurp(dir / "two.pixmora"));

  for (const char* name : {"one.pixmora", "two.pixmora"}) EXPECT_TRUE(unzip_accepts(dir / name)) << name;
  ASSERT_TRUE(write_archive("{}", dir / "empty.pixmora"));
  EXPECT_TRUE(unzip_accepts(dir / "empty.pixmora"));

  // Every entry: 1980-01-01 00:00, a regular 0644 file of a Unix host, no extra field.
  std::string listing = run("unzip -Z -v '" + (dir / "one.pixmora").string() + "'");
  EXPECT_EQ(entry_names(dir / "one.pixmora").back(), "recovery.json");
  auto count = [&](std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = listing.find(needle, at)) != listing.npos; ++at) ++n;
    return n;
  };
  EXPECT_EQ(count("length of extra field:"), 4u);
  EXPECT_EQ(count("length of extra field:                          0 bytes"), 4u);
  EXPECT_EQ(count("file last modified on (DOS date/time):          1980 Jan 1 00:00:00"), 4u);
  EXPECT_EQ(count("file system or operating system of origin:      Unix"), 4u);
  EXPECT_EQ(count("Unix file attributes (100644 octal):            -rw-r--r--"), 4u);
  EXPECT_EQ(count("compression method:                             none (stored)"), 2u);
  EXPECT_EQ(count("compression method:                             deflated"), 2u);
  EXPECT_EQ(count("There is no zipfile comment."), 1u);
}

TEST_F(ProjectArchive, ReaderTellsFilesApart) {
  spit(dir / "plain.json", "\n \t{\"v\":2,\"src\":\"pxm-asset:" + std::string(64, 'a') + ".png\"}");
  spit(dir / "latin1.json", "{\"title\":\"\xE5\"}");
  spit(dir / "picture.png", std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR");
  spit(dir / "blank", "  \n");
  fs::create_directories(dir / "folder.pixmora");
  craft_zip(dir / "both.pixmora", {{"document.json", "{\"which\":\"plain\"}", true},
                                   {"document.linked.json", "{\"which\":\"linked\"}", true}});
  craft_zip(dir / "nodoc.pixmora", {{"other.json", "{}", true}});
  craft_zip(dir / "badutf8.pixmora", {{"document.json", "{\"t\":\"\xC3\"}", true}});

  // Plain JSON comes back byte for byte, references untouched.
  EXPECT_EQ(*read_project(dir / "plain.json", true), slurp(dir / "plain.json"));
  EXPECT_EQ(*read_project(dir / "plain.json", false), slurp(dir / "plain.json"));
  EXPECT_EQ(*read_project(dir / "both.pixmora", true), "{\"which\":\"linked\"}");
  EXPECT_EQ(*read_project(dir / "both.pixmora", false), "{\"which\":\"linked\"}");
  struct Case {
    const char* file;
    std::string_view error;
  };
  for (auto [file, error] : {Case{"missing.pixmora", project::kErrFileMissing},
                             Case{"folder.pixmora", project::kErrFileMissing}, Case{"latin1.json", project::kErrRead},
                             Case{"picture.png", project::kErrRead}, Case{"blank", project::kErrRead},
                             Case{"nodoc.pixmora", project::kErrRead}, Case{"badutf8.pixmora", project::kErrRead}}) {
    for (bool embed : {true, false}) {
      auto r = read_project(dir / file, embed);
      ASSERT_FALSE(r) << file;
      EXPECT_EQ(r.error(), error) << file << " embed " << embed;
    }
  }
}

TEST_F(ProjectArchive, ReferencesThatCannotBeResolvedStayInTheText) {
  std::string bytes = random_bytes(100, 4);
  std::string name = asset_name(bytes, "png");
  std::string upper = name;
  upper[0] = upper[0] >= 'a' ? static_cast<char>(upper[0] - 32) : 'A';
  std::string doc = "[\"pxm-asset:" + name + "\",\"pxm-asset:" + name.substr(1) + "\",\"pxm-asset:" + upper +
                    "\",\"pxm-asset:" + name.substr(0, 64) + ".xyz\",\"pxm-asset:" + asset_name("gone", "png") +
                    "\",\"pxm-asset:" + name.substr(0, 64) + ".\",pxm-asset:" + name + "]";
  craft_zip(dir / "refs.pixmora", {{"document.linked.json", doc, true},
                                   {"assets/" + name, bytes, false},
                                   {"assets/" + name.substr(0, 64) + ".xyz", bytes, false}});
  std::string url = "data:image/png;base64," + b64(bytes);
  std::string expected = "[\"" + url + "\",\"pxm-asset:" + name.substr(1) + "\",\"pxm-asset:" + upper +
                         "\",\"pxm-asset:" + name.substr(0, 64) + ".xyz\",\"pxm-asset:" + asset_name("gone", "png") +
                         "\",\"pxm-asset:" + name.substr(0, 64) + ".\"," + url + "]";
  EXPECT_EQ(*read_project(dir / "refs.pixmora", true), expected);
}

TEST_F(ProjectArchive, DamagedAssetKeepsItsReference) {
  std::string url = data_url("png", 9);
  std::string doc = "[\"" + url + "\"]";
  ASSERT_TRUE(write_archive(doc, dir / "a.pixmora"));
  std::string zip = slurp(dir / "a.pixmora");
  std::string bytes = *project::base64_decode(url.substr(22));
  auto at = zip.find(bytes.substr(0, 64));
  ASSERT_NE(at, std::string::npos);
  zip[at + 10] ^= 0x55;  // the stored asset no longer matches its checksum
  spit(dir / "a.pixmora", zip);
  auto opened = read_project(dir / "a.pixmora", true);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, "[\"pxm-asset:" + asset_name(bytes, "png") + "\"]");
}

// A small file must not be able to make the reader build gigabytes of text.
TEST_F(ProjectArchive, CraftedArchivesHitTheReadLimits) {
  std::string asset = random_bytes(1 << 20, 5);
  std::string name = asset_name(asset, "png");
  std::string many;
  // Just over the text a design may have, in references to one 1.3 MiB base64 image.
  const std::size_t refs = project::kProjectLimits.text / (4 << 20) * 3 + 1;
  for (std::size_t i = 0; i < refs; ++i) many += "\"pxm-asset:" + name + "\",";
  craft_zip(dir / "amplified.pixmora", {{"document.linked.json", "[" + many + "0]", true}, {"assets/" + name, asset, false}});
  EXPECT_LT(fs::file_size(dir / "amplified.pixmora"), 2u << 20);
  auto r = read_project(dir / "amplified.pixmora", true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), project::kErrRead);

  // The same through small limits: the document entry, and one asset bigger than the room left.
  std::string zeros(4 << 20, '\0');
  craft_zip(dir / "bigdoc.pixmora", {{"document.json", "[\"" + std::string(3 << 20, ' ') + "\"]", true}});
  craft_zip(dir / "bomb.pixmora", {{"document.linked.json", "[\"pxm-asset:" + asset_name(zeros, "png") + "\"]", true},
                                   {"assets/" + asset_name(zeros, "png"), zeros, true}});
  const project::ArchiveLimits small{2 << 20, 1 << 20, 2 << 20};  // text, document entry, file
  for (const char* file : {"bigdoc.pixmora", "bomb.pixmora"}) {
    auto capped = read_project(dir / file, true, small);
    ASSERT_FALSE(capped) << file;
    EXPECT_EQ(capped.error(), project::kErrRead) << file;
  }
  EXPECT_FALSE(read_project(dir / "bigdoc.pixmora", false, small));
  // Under the limits both open.
  EXPECT_TRUE(read_project(dir / "bomb.pixmora", true, {16 << 20, 8 << 20, 16 << 20}));
}

}  // namespace

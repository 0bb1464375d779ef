// Project archives: moving images out and back, the exact ZIP form, and what
// the reader does with plain files, damaged entries and crafted archives.
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <utime.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstring>
#include <functional>
#include <random>
#include <set>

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
  // zipOpen64 creates the file but not the folders above it.
  fs::create_directories(path.parent_path());
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  for (const auto& [name, bytes, deflate] : entries) {
    zip_fileinfo info{};
    // The flag chooses between deflate and method 0, which stores the bytes unchanged. Tests use
    // it to build entries that shrink a lot, or whose bytes can be found in the file as they are.
    ASSERT_EQ(zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, deflate ? Z_DEFLATED : 0,
                                    deflate ? Z_BEST_SPEED : 0, 0),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zf, bytes.data(), static_cast<unsigned>(bytes.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
  }
  // Closing writes the central directory at the end of the file; without it the archive cannot be
  // opened.
  ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

std::string asset_name(std::string_view bytes, std::string_view ext) {
  // The digest takes 64 hexadecimal characters and the dot one more, so the extension starts at
  // index 65.
  return project::sha256_hex(bytes) + "." + std::string(ext);
}

TEST(ProjectCodec, Base64RunsEndAtTheFirstOtherCharacter) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=0123456789+/=ABCDEF";
  for (std::size_t len = 0; len < 70; ++len) {
    // Several stops are direct neighbours of the allowed ranges: '@' and '[' around the capitals,
    // '`' and '{' around the small letters, ':' after '9' and '.' before '/'. A comparison that is
    // off by one would let them through.
    for (char stop : {'"', '\\', '-', ':', '\0', '\x80', '\xff', '*', '.', '>', '@', '[', '`', '{'}) {
      // The scan starts behind the "x" and answers a length, not a position. The "AAAA" after the
      // stop must not be counted.
      std::string text = "x" + alphabet.substr(0, len) + stop + "AAAA";
      EXPECT_EQ(project::base64_run(text, 1), len) << len << " then " << int(stop);
    }
    EXPECT_EQ(project::base64_run("x" + alphabet.substr(0, len), 1), len);  // to the end of the text
  }
}

TEST(ProjectCodec, Base64DecodesOnlyTheCanonicalForm) {
  // The lengths cover all three remainders of a division by 3, and so endings with no, one and two
  // padding characters.
  for (std::size_t n = 0; n < 40; ++n) {
    std::string bytes = random_bytes(n, static_cast<unsigned>(n));
    EXPECT_EQ(project::base64_decode(b64(bytes)), bytes) << n;
  }
  // Besides wrong lengths and misplaced padding there are stray bits: in "AR==" the R stands for
  // 010001, and its last four bits belong to no byte. Accepting it would let two texts mean the
  // same bytes, and the original text could not be restored.
  for (const char* bad : {"A", "AB=", "A===", "AB=C", "AB==AAAA", "AB\"\"", "AQ=A", "AR==", "AAB=", "-_-_"})
    EXPECT_FALSE(project::base64_decode(bad)) << bad;
  EXPECT_EQ(project::base64_decode("AQ=="), std::string("\x01"));
  EXPECT_EQ(project::base64_decode("AAE="), std::string("\0\x01", 2));
}

// An image leaves the text only if it can be put back unchanged apart from its subtype: the run
// has at least 1,024 characters, is canonical base64 and has a known image subtype. Anything else
// stays in the text exactly as it was.
TEST(ProjectAssets, WhichDataUrlsMoveOut) {
  std::string bytes = random_bytes(1500, 7);
  std::string run = b64(bytes);  // 2,000 characters, padded
  struct Case {
    const char* what;
    std::string text;
    std::size_t assets;
  };
  // Every 3 bytes give 4 characters: 765 bytes become 1,020 and 768 become 1,024, one group below
  // the limit and exactly on it.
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
  // The extension is derived from the subtype: case is dropped, "svg+xml" becomes "svg" and
  // "pjpeg" becomes "jpg".
  EXPECT_EQ(project_assets::extract("data:image/PNG;base64," + run).assets[0].name, asset_name(bytes, "png"));
  EXPECT_EQ(project_assets::extract("data:image/svg+xml;base64," + run).assets[0].name, asset_name(bytes, "svg"));
  EXPECT_EQ(project_assets::extract("data:image/pjpeg;base64," + run).text, "pxm-asset:" + asset_name(bytes, "jpg"));
}

// An asset is identified by digest and extension together. The text holds four URLs: the repeated
// PNG is stored once, while the same bytes labelled as JPEG make an asset of their own, so there
// are three.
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
  // The run takes in "data" from the next URL and stops at its colon. 1,024 and 4 characters make
  // 1,028, a multiple of 4, so the longer run decodes as well.
  const std::string a = "data:image/png;base64," + std::string(1024, 'A');
  const std::string b = "data:image/png;base64," + std::string(1024, 'B');
  const std::string text = "{\"src\":\"" + a + b + "\"}";
  auto doc = project_assets::extract(text);
  ASSERT_EQ(doc.assets.size(), 1u);  // "AAAA…Adata" decodes; the rest is ":image/png;base64,BBBB…"
  // The four letters swallowed by the first image are inside its asset now, so the second URL goes
  // on from its colon.
  EXPECT_EQ(doc.text, "{\"src\":\"pxm-asset:" + doc.assets[0].name + b.substr(4) + "\"}");
  EXPECT_FALSE(nlohmann::json::parse(doc.text, nullptr, false).is_discarded());
}

// Random designs built from data URLs that adjoin, nest and break off in every
// way: the archive gives the text back byte for byte and its linked document
// stays JSON.
TEST(ProjectAssets, RandomDocumentsRoundTrip) {
  EnvGuard env;
  // A fixed seed gives the same documents in every run, so the round number in a failure message
  // is enough to find the text again.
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
    // The lengths gather around the limit of 1,024 characters. Case 0 encodes 765 to 804 bytes
    // into 1,020 to 1,072 characters, case 2 gives 1,021 to 1,028, and case 3 reaches 1,024 only
    // with the "data" at its end.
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
      // Pieces are joined without a separator, so one URL can run straight into the next.
      for (std::size_t k = 1 + pick(5); k > 0; --k) s += piece();
      strings += (i ? ",\"" : "\"") + s + "\"";
    }
    const std::string doc = "{\"v\":2,\"pages\":[" + strings + "]}";
    // Checks the generator first: the linked document can only be expected to be JSON if the input
    // was.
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

// The folder path is derived from the environment's root, so env has to be declared, and thereby
// built, before dir.
class ProjectArchive : public ::testing::Test {
 protected:
  EnvGuard env;
  fs::path dir = env.root() / "files";
};

TEST_F(ProjectArchive, RoundTripsWithAndWithoutImages) {
  // The run of four characters is far too short to move out. With no asset the document is stored
  // under "document.json", and with at least one under "document.linked.json".
  std::string plain = design_with({"data:image/png;base64,AAAA"});
  std::string images = design_with({data_url("png", 1), data_url("jpeg", 2), data_url("png", 1)});
  ASSERT_TRUE(write_archive(plain, dir / "plain.pixmora"));
  ASSERT_TRUE(write_archive(images, dir / "nested" / "images.pixmora"));  // the folder is made first

  EXPECT_EQ(entry_names(dir / "plain.pixmora"), std::vector<std::string>{"document.json"});
  auto names = entry_names(dir / "nested" / "images.pixmora");
  // The first and third image are the same, so two assets follow the document, in the order of
  // their first appearance.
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

// The reference keeps only the extension, so the original spelling of the subtype is lost: "PNG"
// comes back as "png" and "pjpeg" as "jpeg". The image bytes themselves do not change.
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
  // Counts every place where the text occurs, moving on by one character after each match.
  auto count = [&](std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = listing.find(needle, at)) != listing.npos; ++at) ++n;
    return n;
  };
  // There are four entries: the linked document, two images and recovery.json. This count finds a
  // line for each of them, and the next one requires every such line to say 0 bytes.
  EXPECT_EQ(count("length of extra field:"), 4u);
  EXPECT_EQ(count("length of extra field:                          0 bytes"), 4u);
  EXPECT_EQ(count("file last modified on (DOS date/time):          1980 Jan 1 00:00:00"), 4u);
  EXPECT_EQ(count("file system or operating system of origin:      Unix"), 4u);
  EXPECT_EQ(count("Unix file attributes (100644 octal):            -rw-r--r--"), 4u);
  // The two images are stored as they are, and the two JSON entries are deflated.
  EXPECT_EQ(count("compression method:                             none (stored)"), 2u);
  EXPECT_EQ(count("compression method:                             deflated"), 2u);
  EXPECT_EQ(count("There is no zipfile comment."), 1u);
}

TEST_F(ProjectArchive, ReaderTellsFilesApart) {
  // Whitespace before the brace must not keep the file from being recognised as JSON. The
  // reference inside stays as it is, because a plain file has no asset entries to resolve it with.
  spit(dir / "plain.json", "\n \t{\"v\":2,\"src\":\"pxm-asset:" + std::string(64, 'a') + ".png\"}");
  // The single byte E5 is "å" in Latin-1 but an incomplete sequence in UTF-8, so the file is
  // refused.
  spit(dir / "latin1.json", "{\"title\":\"\xE5\"}");
  spit(dir / "picture.png", std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR");
  spit(dir / "blank", "  \n");
  fs::create_directories(dir / "folder.pixmora");
  // With both documents present the linked one wins, whether or not images are embedded.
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
  // A folder counts as a missing file. Everything that exists as a file but cannot be understood
  // gives the read error, and the embed flag makes no difference to either.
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
  // Turns the first digit into an upper-case hexadecimal one: 'a' to 'f' lose 32, and a decimal
  // digit becomes 'A'. The reader accepts only lower-case digests.
  upper[0] = upper[0] >= 'a' ? static_cast<char>(upper[0] - 32) : 'A';
  // Only the first and last reference are complete and present in the archive. Those between have
  // 63 digits, an upper-case digit, an unknown extension, no matching entry and no extension. The
  // last one stands outside quotes, which shows that the surrounding characters do not matter.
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
  // "data:image/png;base64," is 22 characters long, so the rest is the bare base64 of the image.
  std::string bytes = *project::base64_decode(url.substr(22));
  // Images are stored without compression, so the first 64 bytes of the picture can be found in
  // the archive as they are.
  auto at = zip.find(bytes.substr(0, 64));
  ASSERT_NE(at, std::string::npos);
  zip[at + 10] ^= 0x55;  // the stored asset no longer matches its checksum
  spit(dir / "a.pixmora", zip);
  auto opened = read_project(dir / "a.pixmora", true);
  // One damaged picture does not make the design unreadable: opening succeeds, and the text keeps
  // the reference that could not be filled.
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
  // The image is stored once and the repeated references deflate well, so the size of the file
  // gives no hint of the size of the text it asks for.
  EXPECT_LT(fs::file_size(dir / "amplified.pixmora"), 2u << 20);
  auto r = read_project(dir / "amplified.pixmora", true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), project::kErrRead);

  // The same through small limits: the document entry, and one asset bigger than the room left.
  std::string zeros(4 << 20, '\0');
  // The 3 MiB of spaces compress to very little but exceed the 1 MiB allowed below for the
  // document entry. In the other archive the document is tiny, and its 4 MiB asset exceeds the
  // text limit instead.
  craft_zip(dir / "bigdoc.pixmora", {{"document.json", "[\"" + std::string(3 << 20, ' ') + "\"]", true}});
  craft_zip(dir / "bomb.pixmora", {{"document.linked.json", "[\"pxm-asset:" + asset_name(zeros, "png") + "\"]", true},
                                   {"assets/" + asset_name(zeros, "png"), zeros, true}});
  const project::ArchiveLimits small{2 << 20, 1 << 20, 2 << 20};  // text, document entry, file
  for (const char* file : {"bigdoc.pixmora", "bomb.pixmora"}) {
    auto capped = read_project(dir / file, true, small);
    ASSERT_FALSE(capped) << file;
    EXPECT_EQ(capped.error(), project::kErrRead) << file;
  }
  // The limit on the document entry also holds when no images are put back.
  EXPECT_FALSE(read_project(dir / "bigdoc.pixmora", false, small));
  // Under the limits both open.
  EXPECT_TRUE(read_project(dir / "bomb.pixmora", true, {16 << 20, 8 << 20, 16 << 20}));
}

// The parts answer read back: the text with every listed asset put inline as
// its data URL, which must be what embedding answers for the same file.
struct ReadParts {
  std::string text;
  std::vector<std::pair<std::string, std::string>> assets;  // name, bytes
  std::string inlined;
};

ReadParts read_parts(const std::vector<std::uint8_t>& bytes) {
  // The answer is laid out as the header's length in decimal digits, a line feed, the header as
  // JSON, the text, and then the bytes of each asset in the header's order. Nothing separates the
  // parts; only the sizes in the header tell where one ends.
  std::string all(bytes.begin(), bytes.end());
  ReadParts out;
  std::size_t line = all.find('\n');
  EXPECT_NE(line, std::string::npos);
  std::size_t header_size = std::stoul(all.substr(0, line));
  auto header = nlohmann::json::parse(all.substr(line + 1, header_size));
  std::size_t at = line + 1 + header_size;
  out.text = all.substr(at, header["text"].get<std::size_t>());
  at += out.text.size();
  // The text is kept untouched beside this copy, in which the references are replaced.
  out.inlined = out.text;
  for (const auto& a : header["assets"]) {
    std::string name = a["name"], type = a["type"];
    std::string body = all.substr(at, a["size"].get<std::size_t>());
    at += body.size();
    out.assets.emplace_back(name, body);
    std::string ref = "pxm-asset:" + name, url = "data:" + type + ";base64," + b64(body);
    for (std::size_t pos = 0; (pos = out.inlined.find(ref, pos)) != std::string::npos;) {
      std::size_t end = pos + ref.size();
      // A name followed by another letter or digit is part of a longer one, such as "...pngx",
      // which embedding leaves alone; this check has to leave it alone too.
      if (end < out.inlined.size() && std::isalnum(static_cast<unsigned char>(out.inlined[end]))) {
        pos = end;
        continue;
      }
      out.inlined.replace(pos, ref.size(), url);
      // Moves past the inserted URL, so the search never looks inside text that was just put in.
      pos += url.size();
    }
  }
  // All bytes must be accounted for by the sizes in the header.
  EXPECT_EQ(at, all.size()) << "bytes after the last asset";
  return out;
}

TEST_F(ProjectArchive, PartsCarryWhatEmbeddingPutsInline) {
  std::string bytes = random_bytes(100, 4);
  std::string name = asset_name(bytes, "png");
  // Of these references only the first can be resolved. Of the two entries in the archive the one
  // with the unknown extension must not be listed, so one asset is expected.
  craft_zip(dir / "refs.pixmora",
            {{"document.linked.json",
              "[\"pxm-asset:" + name + "\",\"pxm-asset:" + name.substr(1) + "\",\"pxm-asset:" + name.substr(0, 64) +
                  ".xyz\",\"pxm-asset:" + asset_name("gone", "png") + "\",\"pxm-asset:" + name + "x\"]",
              true},
             {"assets/" + name, bytes, false},
             {"assets/" + name.substr(0, 64) + ".xyz", bytes, false}});
  ASSERT_TRUE(write_archive(design_with({data_url("png", 1), data_url("jpeg", 2), data_url("png", 1)}), dir / "images.pixmora"));
  ASSERT_TRUE(write_archive("[\"data:image/pjpeg;base64," + b64(random_bytes(1500, 3)) + "\"]", dir / "pjpeg.pixmora"));
  ASSERT_TRUE(write_archive(design_with({"data:image/png;base64,AAAA"}), dir / "small.pixmora"));
  spit(dir / "plain.json", design_with({data_url("png", 5)}));
  std::string damaged_url = data_url("png", 9);
  ASSERT_TRUE(write_archive("[\"" + damaged_url + "\"]", dir / "damaged.pixmora"));
  std::string zip = slurp(dir / "damaged.pixmora");
  // Flips bits in the stored picture so that it no longer matches its checksum. The damaged asset
  // is then not listed, and its reference stays in the text.
  zip[zip.find(project::base64_decode(damaged_url.substr(22))->substr(0, 64)) + 10] ^= 0x55;
  spit(dir / "damaged.pixmora", zip);

  const struct {
    const char* file;
    std::size_t assets;
  } cases[] = {{"refs.pixmora", 1}, {"images.pixmora", 2}, {"pjpeg.pixmora", 1},
               {"small.pixmora", 0}, {"plain.json", 0},    {"damaged.pixmora", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto parts = project::read_project_parts(dir / c.file);
    ASSERT_TRUE(parts);
    ReadParts read = read_parts(*parts);
    EXPECT_EQ(read.assets.size(), c.assets);
    // The text part is what reading without embedding gives, and with the assets filled in it must
    // equal reading with embedding. The two ways of opening a project can then not drift apart.
    EXPECT_EQ(read.text, *read_project(dir / c.file, false));
    EXPECT_EQ(read.inlined, *read_project(dir / c.file, true));
    // Skips the 64 digits and the dot to get the extension, then rebuilds the name from the bytes
    // that arrived, which proves that each body belongs to its name.
    for (const auto& [asset, body] : read.assets) EXPECT_EQ(asset, asset_name(body, asset.substr(65)));
  }

  auto missing = project::read_project_parts(dir / "none.pixmora");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), project::kErrFileMissing);
  // What embedding would refuse as too large is refused here too, though bytes would fit.
  std::string asset = random_bytes(1 << 20, 5);
  std::string many;
  for (int i = 0; i < 3; ++i) many += "\"pxm-asset:" + asset_name(asset, "png") + "\",";
  craft_zip(dir / "amplified.pixmora",
            {{"document.linked.json", "[" + many + "0]", true}, {"assets/" + asset_name(asset, "png"), asset, false}});
  // The parts themselves carry the image once, about 1 MiB, and would fit. The limit is applied to
  // the three inline copies, which take 4,194,312 characters against 4,194,304 allowed, even
  // without their prefixes.
  const project::ArchiveLimits small{4 << 20, 1 << 20, 4 << 20};  // three inline copies need 4.2 MiB
  ASSERT_FALSE(read_project(dir / "amplified.pixmora", true, small));
  auto refused = project::read_project_parts(dir / "amplified.pixmora", small);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), project::kErrRead);
  EXPECT_TRUE(project::read_project_parts(dir / "amplified.pixmora", {8 << 20, 1 << 20, 8 << 20}));
}

}  // namespace

namespace {

using namespace pixmora;
using namespace pixmora::test;
namespace fs = std::filesystem;

// Every road's writer refuses what its reader would refuse, before the old
// file is touched; what it accepts opens again byte for byte.
TEST(ProjectLimits, WhatTheWriterAcceptsTheReaderOpensAndTheRestIsRefused) {
  EnvGuard env;
  const fs::path target = env.root() / "files" / "a.pixmora";
  ASSERT_TRUE(project::write_archive("{\"old\":1}", target));
  // Kept to prove that a refused write leaves the earlier archive exactly as it was.
  const std::string old_bytes = slurp(target);
  const project::ArchiveLimits limits{64 << 10, 16 << 10, 40 << 10};  // text, document entry, file
  // Small images stay in the text (under 1,024 characters) and count towards the document entry.
  std::string small_images;
  // 600 bytes become 800 characters, and the prefix, quotes and comma add 25. Thirty of them make
  // 24,750, which is above the 16,384 of the document entry but well below the 65,536 of the text.
  for (int i = 0; i < 30; ++i) small_images += "\"data:image/png;base64," + b64(random_bytes(600, static_cast<unsigned>(i))) + "\",";
  struct Case {
    const char* what;
    std::string doc;
    bool fits;
  };
  // The brackets and quotes take 4 characters, so the two texts of spaces are 65,537 and 65,536
  // long. A picture of 45 KiB is 61,440 characters in the text and fits there, but not in a file
  // of 40 KiB. Two equal pictures of 20 KiB fit because the file holds them once.
  const std::vector<Case> cases = {
      {"one picture within every limit", "[\"" + data_url("png", 1, 30 << 10) + "\"]", true},
      {"a text over the limit", "[\"" + std::string((64 << 10) - 3, ' ') + "\"]", false},
      {"a text of exactly the limit", "[\"" + std::string((64 << 10) - 4, ' ') + "\"]", false},  // its entry is too long
      {"a document entry over its limit", "[" + small_images + "0]", false},
      {"a file over its limit", "[\"" + data_url("png", 2, 45 << 10) + "\"]", false},
      {"two pictures that are one asset", "[\"" + data_url("png", 3, 20 << 10) + "\",\"" + data_url("png", 3, 20 << 10) + "\"]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto written = project::write_archive(c.doc, target, {}, limits);
    EXPECT_EQ(bool(written), c.fits) << (written ? "" : written.error());
    if (!c.fits) {
      if (!written) {
        EXPECT_EQ(written.error(), project::kErrTooLarge);
      }
      EXPECT_EQ(slurp(target), old_bytes);
      // No temporary file may be left beside the old archive after a refusal.
      EXPECT_EQ(names_in(target.parent_path()), std::set<std::string>{"a.pixmora"});
      continue;
    }
    auto opened = read_project(target, true, limits);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(*opened == c.doc);
    // Puts the old archive back after an accepted write, since a later refusal is compared with
    // its bytes. The same design always gives the same archive, so the comparison stays valid.
    ASSERT_TRUE(project::write_archive("{\"old\":1}", target));
  }
}

// The member fields as a full parse gives them: the oracle the streaming scan is held to.
std::optional<project::DocumentFields> parsed_fields(std::string_view text, const std::optional<std::string>& active) {
  using nlohmann::json;
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  project::DocumentFields f;
  f.is_object = doc.is_object();
  if (!f.is_object) return f;
  auto text_of = [&](const json& v) { return v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt; };
  // A side counts only if it is a whole number from 0 up to the largest unsigned 64-bit value.
  // Fractions, exponents, negative numbers, strings and missing keys give nothing.
  auto side = [](const json& size, const char* key) -> std::optional<std::uint64_t> {
    if (!size.is_object() || !size.contains(key)) return std::nullopt;
    const json& v = size[key];
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    // The parser keeps a number with a minus sign as signed, so "-0" arrives here and counts as 0,
    // while "-1" is turned away.
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return std::nullopt;
  };
  auto size_of = [&](const json& page) {
    project::DocSize s;
    // A page without a doc object has neither width nor height, which is different from having the
    // value 0.
    if (page.is_object() && page.contains("doc")) s = {side(page["doc"], "w"), side(page["doc"], "h")};
    return s;
  };
  if (doc.contains("id")) f.id = text_of(doc["id"]);
  if (doc.contains("title")) f.title = text_of(doc["title"]);
  if (doc.contains("kind")) f.kind = text_of(doc["kind"]);
  if (doc.contains("activePageId")) f.active_page_id = text_of(doc["activePageId"]);
  if (doc.contains("projectPath")) f.project_path = text_of(doc["projectPath"]);
  // The saving time follows the same rule as a page side: a non-negative integer or nothing.
  if (doc.contains("savedAt")) f.saved_at = side(doc, "savedAt");
  f.reel_is_object = doc.contains("reel") && doc["reel"].is_object();
  f.root_doc = size_of(doc);
  if (doc.contains("pages") && doc["pages"].is_array()) {
    const json& pages = doc["pages"];
    f.pages_is_array = true;
    f.page_count = pages.size();
    if (!pages.empty()) f.first_page = size_of(pages[0]);
    for (const json& p : pages)
      if (active && p.is_object() && p.contains("id") && p["id"] == *active) {
        f.active_found = true;
        f.active_page = size_of(p);
        // Ids can be repeated, and the first page that matches is the active one.
        break;
      }
  }
  return f;
}

std::optional<project::DocumentFields> scanned(std::string_view text, const std::optional<std::string>& active = {},
                                               std::size_t chunk = 7) {
  // Position in the text, advanced by the reading function on each call. Once it reaches the end
  // the function answers 0, which tells the scan that no more input follows.
  std::size_t at = 0;
  return project::scan_document(
      [&](char* buf, std::size_t n) {
        // Gives the least of what the buffer holds, what the chunk size allows and what is left.
        // Small chunks break strings, numbers and multi-byte characters across reads, so the scan
        // has to carry its state from one read to the next.
        n = std::min({n, chunk, text.size() - at});
        std::memcpy(buf, text.data() + at, n);
        at += n;
        return static_cast<long long>(n);
      },
      1 << 20, active);
}

void expect_same(const std::optional<project::DocumentFields>& a, const std::optional<project::DocumentFields>& b,
                 const std::string& text) {
  // The two must first agree on whether the text is valid at all. This also protects the accesses
  // below, because once the first is known to have a value the second has one too.
  ASSERT_EQ(a.has_value(), b.has_value()) << text;
  if (!a) return;
  auto same_size = [](const project::DocSize& x, const project::DocSize& y) { return x.w == y.w && x.h == y.h; };
  EXPECT_EQ(a->is_object, b->is_object) << text;
  EXPECT_EQ(a->id, b->id) << text;
  EXPECT_EQ(a->title, b->title) << text;
  EXPECT_EQ(a->kind, b->kind) << text;
  EXPECT_EQ(a->active_page_id, b->active_page_id) << text;
  EXPECT_EQ(a->project_path, b->project_path) << text;
  EXPECT_EQ(a->saved_at, b->saved_at) << text;
  EXPECT_EQ(a->pages_is_array, b->pages_is_array) << text;
  EXPECT_EQ(a->page_count, b->page_count) << text;
  EXPECT_TRUE(same_size(a->first_page, b->first_page)) << text;
  EXPECT_EQ(a->active_found, b->active_found) << text;
  EXPECT_TRUE(same_size(a->active_page, b->active_page)) << text;
  EXPECT_TRUE(same_size(a->root_doc, b->root_doc)) << text;
  EXPECT_EQ(a->reel_is_object, b->reel_is_object) << text;
}

TEST(ProjectDocScan, AgreesWithAFullParse) {
  // The accepted texts cover repeated keys, where the last one counts even if its type is wrong,
  // and numbers at the edge of what a side may be. The refused ones cover broken structure,
  // malformed numbers, lone surrogates, invalid UTF-8 and numbers too large for a double.
  const std::vector<std::string> texts = {
      R"({"v":2,"id":"d1","title":"Höst","kind":"social","pages":[{"id":"p1","doc":{"w":1080,"h":1350}},{"id":"p2","doc":{"w":1080,"h":1920}}],"activePageId":"p2","reel":{}})",
      R"({"id":"d1","id":"d2","pages":[1],"pages":[{"doc":{"w":5}},{}],"doc":{"w":3,"h":4}})",      // the last of repeated keys
      R"({"pages":[{"doc":{"w":1080.5,"h":-1}},{"doc":{"w":-0,"h":1e3}}],"activePageId":"x"})",    // not integers, or negative
      R"({"pages":[{"doc":{"w":18446744073709551615,"h":18446744073709551616}}]})",               // the largest unsigned and one more
      R"({"pages":[{"doc":{"w":1,"w":"2"}}],"title":null,"kind":7,"reel":[],"savedAt":12,"projectPath":"\/a\u00e5"})",
      R"({"title":"\ud83d\ude00 \"quoted\" \\ \b\f\n\r\t","pages":[]})",
      R"({"pages":[{"id":"a","doc":{"w":1}},{"id":"b","id":"a","doc":{"h":2}}],"activePageId":"a"})",  // the first page whose id matches
      "\xEF\xBB\xBF{\"id\":\"bom\"}", "  [1,2,{\"id\":\"x\"}]  ", "\"text\"", "null", "-0", "0.5e-400",
      // Texts a full parse refuses.
      "", " ", "{", "{\"a\":1,}", "[1,]", "{\"a\" 1}", "01", "1.", "-", "1e", "+1", "tru", "nulll", "{}x", "{}{}",
      "\"\\ud800\"", "\"\\udc00\"", "\"\\x\"", "\"a\nb\"", "\"\xC3\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"",
      "\"\xE0\x80\xAF\"", "1e400", "-1e400", "\xEF\xBB{}",
      std::string(3000, '[') + std::string(3000, ']'),  // deeper than any design
  };
  // A full parse here takes a NUL for the end of the text; the editor does not, and neither does the scan.
  EXPECT_FALSE(scanned(std::string("{\"a\":1}\0", 8)));
  for (const std::string& text : texts) {
    // Only the 6,000 brackets are this long. They are balanced, so a full parse accepts them,
    // while the scan has a depth limit and refuses; the comparison would fail by design.
    if (text.size() > 4000) {
      EXPECT_FALSE(scanned(text)) << "deep nesting";
      continue;
    }
    // Each text is scanned without an active page and with page "a", and in pieces of 1 byte, 3
    // bytes and all at once. Pieces of one byte split every escape and every multi-byte character.
    for (const std::optional<std::string>& active : {std::optional<std::string>(), std::optional<std::string>("a")})
      for (std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(1) << 16})
        expect_same(scanned(text, active, chunk), parsed_fields(text, active), text);
  }
}

// Random designs, then the same with a character dropped, doubled or replaced:
// the scan and a full parse agree on each.
TEST(ProjectDocScan, AgreesOnRandomAndDamagedDocuments) {
  std::mt19937 rng(4116);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const std::vector<std::string> values = {"1", "-3", "1080", "2.5", "true", "null", "\"p1\"", "\"\\u00e5\"", "[]", "{}",
                                           "[1,[2,[3]]]", "{\"w\":4,\"h\":5}", "\"x\\\"y\""};
  // Few keys and up to four members per object make repeated keys and wrongly typed fields common.
  const std::vector<std::string> keys = {"id", "title", "kind", "pages", "doc", "w", "h", "reel", "activePageId", "other"};
  // A std::function because the lambda calls itself. Below depth 3 only fixed values are used,
  // which ends the recursion; above that one value in three is fixed.
  std::function<std::string(int)> value = [&](int depth) -> std::string {
    if (depth > 3 || pick(3) == 0) return values[pick(values.size())];
    if (pick(2) == 0) {
      std::string out = "[";
      for (std::size_t i = pick(4); i > 0; --i) out += value(depth + 1) + (i > 1 ? "," : "");
      return out + "]";
    }
    std::string out = "{";
    for (std::size_t i = pick(5); i > 0; --i) out += "\"" + keys[pick(keys.size())] + "\":" + value(depth + 1) + (i > 1 ? "," : "");
    return out + "}";
  };
  // Characters with a meaning in JSON, the two bytes of "å" one at a time, and a lone continuation
  // byte. A single insertion can therefore break the structure, a number or the encoding.
  const std::string junk = "{}[],:\"\\0123456789.eE+-tfn \xC3\xA5\x80";
  for (int round = 0; round < 3000; ++round) {
    std::string text = value(0);
    // Even rounds keep the document whole, odd ones damage it in one place.
    if (round % 2) {
      // The position may lie just behind the last character. Inserting is fine there, but there is
      // nothing to erase or double, hence the checks in the first two cases.
      std::size_t at = pick(text.size() + 1);
      switch (pick(3)) {
        case 0: if (at < text.size()) text.erase(at, 1); break;
        case 1: if (at < text.size()) text.insert(at, 1, text[at]); break;
        default: text.insert(at, 1, junk[pick(junk.size())]); break;
      }
    }
    expect_same(scanned(text, std::string("p1")), parsed_fields(text, std::string("p1")), text);
    // An ASSERT in expect_same leaves only that helper. Stopping here shows the first text that
    // disagrees instead of thousands of follow-up messages.
    if (HasFailure()) return;
  }
}

}  // namespace

// Serving the embedded web UI and the percent/UTF-8 decoding it relies on.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "context/asset_table.hpp"

namespace {

using pixmora::context::AssetEntry;
using pixmora::context::AssetTable;
using pixmora::context::percent_decode;
using pixmora::context::serve_asset;
using pixmora::context::to_valid_utf8;

// Owns keys and compressed bytes so the entries' views stay valid.
class AssetFixture {
 public:
  // Compresses the content and records an entry whose key and data point into this object's own
  // containers. Keys must be unique: a second add with the same key would replace the original
  // that the first entry is compared with.
  void add(std::string key, std::string content) {
    std::vector<std::uint8_t> packed(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    // Goes in as the capacity of the buffer and comes back as the number of bytes written.
    std::size_t packed_size = packed.size();
    bool ok = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    content.size(), reinterpret_cast<const std::uint8_t*>(content.data()),
                                    &packed_size, packed.data());
    if (!ok) throw std::runtime_error("brotli failed");
    // Cut to the written length before the move, because the entry takes its data size from the
    // stored vector.
    packed.resize(packed_size);
    keys_.push_back(std::move(key));
    blobs_.push_back(std::move(packed));
    // The key and content parameters have been moved from after this point, so the entry below
    // reads only the stored copies.
    originals_[keys_.back()] = std::move(content);
    entries_.push_back(AssetEntry{keys_.back(), blobs_.back().data(), blobs_.back().size(),
                                  originals_[keys_.back()].size()});
  }
  // The tests take the table after their last add. A later add may move the elements of entries_,
  // so do not rely on an earlier table to show it.
  AssetTable table() const { return AssetTable(entries_); }
  // at() throws for a key that was never added, where operator[] would insert an empty string and
  // hide a typo in a test.
  const std::string& original(const std::string& key) { return originals_.at(key); }

 private:
  // A deque keeps references to its elements valid when more are pushed at the end. In a vector,
  // growth would move the strings, and views of short keys stored inside the string objects would
  // dangle.
  std::deque<std::string> keys_;
  std::deque<std::vector<std::uint8_t>> blobs_;
  std::map<std::string, std::string> originals_;
  std::vector<AssetEntry> entries_;
};

std::string as_string(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

class ServeAsset : public ::testing::Test {
 protected:
  void SetUp() override {
    site.add("/index.html", "<!doctype html><title>home</title>");
    site.add("/assets/app-x.js", "console.log('app');");
    site.add("/assets/chunk.mjs", "export const x = 1;");
    site.add("/assets/style.css", "body{margin:0}");
    site.add("/about.html", "<p>about</p>");
    site.add("/docs/index.html", "<p>docs</p>");
    // The lengths are given explicitly because these literals contain NUL bytes, at which the
    // plain constructor would stop.
    site.add("/img/logo.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR", 8));
    site.add("/fonts/a.woff2", "wOF2....");
    site.add("/fonts/b.ttf", std::string("\0\1\0\0", 4));
    site.add("/robots.txt", "User-agent: *");
  }
  AssetFixture site;
};

TEST_F(ServeAsset, ResolvesRequestPathsToKeys) {
  struct Case {
    std::string request;
    std::string key;
  };
  // A request may reach its key directly, with a trailing slash dropped, after percent decoding
  // (%61 is "a", %70 is "p"), with ".html" added, or through the folder's index.html. Whatever is
  // left falls back to the page, even a missing script or stylesheet.
  const std::vector<Case> cases = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/app-x.js", "/assets/app-x.js"},
      {"/assets/app-x.js/", "/assets/app-x.js"},
      {"/assets/%61pp-x.js", "/assets/app-x.js"},
      {"/assets/%61%70p-x.js", "/assets/app-x.js"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      // Unknown routes of the single-page UI get the page document.
      {"/editor/project/42", "/index.html"},
      {"/missing.js", "/index.html"},
      {"/assets/nope.css", "/index.html"},
  };
  auto table = site.table();
  for (const auto& c : cases) {
    auto served = serve_asset(table, c.request);
    ASSERT_TRUE(served) << "request '" << c.request << "'";
    EXPECT_EQ(served->key, c.key) << "request '" << c.request << "'";
    // Comparing with the uncompressed original proves that the entry was unpacked correctly, not
    // just that the right key was chosen.
    EXPECT_EQ(as_string(served->bytes), site.original(c.key)) << "request '" << c.request << "'";
  }
}

TEST_F(ServeAsset, TrailingSlashServesTheSameAsset) {
  auto table = site.table();
  auto plain = serve_asset(table, "/assets/app-x.js");
  auto slashed = serve_asset(table, "/assets/app-x.js/");
  ASSERT_TRUE(plain && slashed);
  EXPECT_EQ(plain->key, slashed->key);
  EXPECT_EQ(plain->bytes, slashed->bytes);
  EXPECT_EQ(plain->content_type, slashed->content_type);
}

TEST_F(ServeAsset, ContentTypesFollowTheKey) {
  struct Case {
    std::string request;
    std::string type;
  };
  const std::vector<Case> cases = {
      {"/assets/app-x.js", "text/javascript; charset=utf-8"},
      {"/assets/chunk.mjs", "text/javascript; charset=utf-8"},
      {"/assets/style.css", "text/css; charset=utf-8"},
      {"/", "text/html; charset=utf-8"},
      {"/about", "text/html; charset=utf-8"},
      {"/img/logo.png", "image/png"},
      {"/fonts/a.woff2", "font/woff2"},
      {"/fonts/b.ttf", "font/ttf"},
      {"/robots.txt", "text/plain; charset=utf-8"},
  };
  auto table = site.table();
  for (const auto& c : cases) {
    auto served = serve_asset(table, c.request);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->content_type, c.type) << c.request;
  }
}

TEST(ContentType, SniffsOnlyWithoutAKnownExtension) {
  std::string png("\x89PNG\r\n", 6);
  // The span only refers to the characters of png, so the string must outlive it.
  std::span<const std::uint8_t> png_bytes(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
  EXPECT_EQ(pixmora::context::content_type_for("/blob", png_bytes), "image/png");
  // The extension decides even when the bytes look like something else.
  EXPECT_EQ(pixmora::context::content_type_for("/x.txt", png_bytes), "text/plain; charset=utf-8");
  EXPECT_EQ(pixmora::context::content_type_for("/x.json", {}), "application/json");
  // With neither a known extension nor any bytes to look at, the generic binary type is left.
  EXPECT_EQ(pixmora::context::content_type_for("/blob", {}), "application/octet-stream");
}

TEST(ServeAssetWithoutIndex, UnknownPathHasNoFallback) {
  AssetFixture site;
  site.add("/assets/app.js", "x");
  auto table = site.table();
  // The fallback page is itself looked up in the table. Without "/index.html" an unknown path
  // yields no result, and so does "/".
  EXPECT_FALSE(serve_asset(table, "/nothing"));
  EXPECT_FALSE(serve_asset(table, "/nothing.js"));
  EXPECT_FALSE(serve_asset(table, "/"));
  EXPECT_TRUE(serve_asset(table, "/assets/app.js"));
}

TEST(ServeAssetCorrupt, BrokenStreamIsNotServed) {
  static const unsigned char junk[] = {0xff, 0xfe, 0xfd, 0x00, 0x12};
  AssetEntry entry{"/index.html", junk, sizeof junk, 10};
  // Wraps the single local entry in a span of length one; entry has to outlive the table.
  AssetTable table(std::span<const AssetEntry>(&entry, 1));
  EXPECT_FALSE(pixmora::context::unpack(entry));
  // The key exists, so this shows that a failed unpack becomes no answer at all rather than an
  // empty page.
  EXPECT_FALSE(serve_asset(table, "/"));
}

TEST(EmbeddedAssets, EveryEntryUnpacksToItsSize) {
  auto entries = pixmora::context::embedded_asset_entries();
  if (entries.empty()) GTEST_SKIP() << "the build embedded no web UI";
  AssetTable table(entries);
  // Both "/" and unknown routes depend on this entry.
  EXPECT_NE(table.find("/index.html"), nullptr);
  for (const auto& e : entries) {
    auto bytes = pixmora::context::unpack(e);
    ASSERT_TRUE(bytes) << e.key;
    EXPECT_EQ(bytes->size(), e.unpacked_size) << e.key;
    EXPECT_TRUE(e.key.starts_with("/")) << e.key;
  }
}

TEST(PercentDecode, DecodesAndRepairsUtf8) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  // Escapes become bytes first and UTF-8 is checked afterwards, so %C3%A9 joins into one
  // character. A percent sign without two hex digits after it stays as it is: in "%%41" the first
  // one is kept and "%41" becomes "A". Bytes that form no valid sequence turn into U+FFFD, one for
  // a truncated sequence as a whole.
  const std::vector<Case> cases = {
      {"a%20b", "a b"},
      {"%2Fhome%2fx", "/home/x"},
      {"%C3%A9t%C3%A9", "\xC3\xA9t\xC3\xA9"},
      {"%zz", "%zz"},
      {"%4", "%4"},
      {"100%", "100%"},
      {"%%41", "%A"},
      {"a%FFb", "a" + fffd + "b"},
      {"%80", fffd},
      {"%E2%82", fffd},       // truncated sequence
      {"%E2%82A", fffd + "A"},  // truncated, then a valid letter that must survive
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(ToValidUtf8, RejectsForbiddenForms) {
  const std::string fffd = "\xEF\xBF\xBD";
  // Overlong '/', overlong NUL, surrogate, past U+10FFFF: none may decode to a code point.
  const std::vector<std::string> bad = {"\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF", "\xC0\x80",
                                        "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\xFF"};
  for (const auto& in : bad) {
    // The letters on both sides expose a decoder that trusts the length announced by the lead
    // byte, since it would swallow the "y" as part of the broken sequence.
    std::string out = to_valid_utf8("x" + in + "y");
    EXPECT_EQ(out.find('/'), std::string::npos) << "overlong slash decoded";
    EXPECT_EQ(out.find('\0'), std::string::npos) << "overlong NUL decoded";
    EXPECT_NE(out.find(fffd), std::string::npos);
    EXPECT_TRUE(out.starts_with("x") && out.ends_with("y")) << "neighbours lost";
    // A second pass must change nothing; any invalid byte left in the output would be replaced now
    // and show up as a difference.
    EXPECT_EQ(to_valid_utf8(out), out) << "output is not valid UTF-8";
  }
  // Covers sequences of one to four bytes and ends with U+10FFFF, the highest code point. The bad
  // list holds F4 90 80 80, the value just above it, so the two together pin the limit exactly.
  const std::string good = "plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF";
  EXPECT_EQ(to_valid_utf8(good), good);
}

}  // namespace

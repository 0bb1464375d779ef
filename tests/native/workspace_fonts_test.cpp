// Workspace fonts: the face rule, file kinds, the store with its index, the
// download (bytes or a pointer to the media host) and the upload of pack
// fonts, against the fake service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "kestro_fixture.hpp"
#include "workspace_sync/font_upload.hpp"
#include "workspace_sync/fonts.hpp"

namespace {

using namespace pixmora;
using namespace pixmora::workspace_sync;
using fake::FakeKestro;
using json = nlohmann::json;

// The length is given because the first byte is zero and a plain literal would end there: 4
// signature bytes and 12 of text make 16.
const std::string kTtf("\x00\x01\x00\x00 a tiny face", 16);

TEST(FontFace, RuleTable) {
  struct Case {
    std::string family, weight, style;
    bool ok;
  };
  // A weight is an optional plus sign and digits with a value from 100 to 900, so 0400 passes, and
  // a number too long for an integer is refused instead of wrapping round. Nothing is trimmed or
  // lower-cased: " 400" and "Italic" fail. The family may have 120 characters, counted as
  // characters: the Åäö row has 123 bytes and passes. Quotes, backslashes and line feeds are
  // refused in it.
  const Case cases[] = {
      {"Inter", "400", "normal", true},
      {"Inter", "+400", "italic", true},
      {"Inter", "0400", "normal", true},
      {"Inter", "100", "normal", true},
      {"Inter", "900", "normal", true},
      {"Inter", "1000", "normal", false},
      {"Inter", "50", "normal", false},
      {"Inter", "-400", "normal", false},
      {"Inter", " 400", "normal", false},
      {"Inter", "4oo", "normal", false},
      {"Inter", "", "normal", false},
      {"Inter", "+", "normal", false},
      {"Inter", "99999999999999999999400", "normal", false},
      {"Inter", "400", "Italic", false},
      {"Inter", "400", "oblique", false},
      {std::string(120, 'f'), "400", "normal", true},
      {std::string(121, 'f'), "400", "normal", false},
      {"Åäö " + std::string(116, 'x'), "400", "normal", true},                      // 120 characters, more bytes
      {"   ", "400", "normal", false},
      {"Say \"hi\"", "400", "normal", false},
      {"Back\\slash", "400", "normal", false},
      {"Line\nfeed", "400", "normal", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(valid_face(c.family, c.weight, c.style), c.ok) << c.family.substr(0, 20) << " " << c.weight << " " << c.style;
}

TEST(FontFace, KindsByFirstBytes) {
  struct Case {
    std::string bytes;
    std::string extension;  // empty: no font
  };
  // The first four bytes decide, so three bytes are too few even when they agree with a known
  // signature. That last row needs an explicit length for its zero bytes.
  const Case cases[] = {
      {kTtf, "ttf"},          {"true....", "ttf"},  {"OTTO....", "otf"}, {"wOF2....", "woff2"},
      {"wOFF....", "woff"},   {"wOF", ""},          {"", ""},            {"GIF89a", ""},
      {std::string("\x00\x01\x00", 3), ""},
  };
  for (const auto& c : cases) {
    auto f = font_format(c.bytes);
    EXPECT_EQ(f ? std::string(f->extension) : std::string(), c.extension) << c.bytes;
  }
  // The media type matters beyond this table: it goes into the data address of a download and into
  // the file part of an upload.
  EXPECT_EQ(font_format("wOF2xxxx")->media_type, "font/woff2");
}

class WorkspaceFonts : public test::KestroTest {
 protected:
  void SetUp() override {
    KestroTest::SetUp();
    store(signed_in_record(clock + 3600));
  }
  // The store folder appears with the first accepted font, so its absence shows that a refused
  // download wrote nothing.
  fs::path folder() const { return env.data() / "se.quarn.pixmora" / "workspace-fonts"; }
  // Starts from a complete, valid request. Keys in extra replace the defaults, so a test names
  // only what it wants to differ.
  app::Outcome download(const std::string& id, json extra = json::object()) {
    json args = {{"id", id}, {"family", "Fake Sans"}, {"weight", "400"}, {"style", "normal"}, {"workspace", "ws-1"}};
    args.update(extra);
    return app.invoke("ks_font_download", args);
  }
  // Parses without exceptions: a missing or damaged index gives a discarded value, which compares
  // unequal to a real list and does not end the test with a throw.
  json index() const {
    std::ifstream in(folder() / "index.json");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    return json::parse(text, nullptr, false);
  }
  // Puts a font on the fake service and returns the id it got there; nothing is stored locally
  // yet.
  std::string seed(std::string bytes, std::string family = "Fake Sans") {
    fake::FontSeed s;
    s.family = family;
    s.bytes = std::move(bytes);
    return fake.add_font(s);
  }
  int font_gets() { return fake.count("GET", FakeKestro::api("/fonts/{}")); }
};

TEST_F(WorkspaceFonts, ADownloadIsStoredIndexedAndListed) {
  std::string id = seed(kTtf);
  auto got = download("  " + id + " ");
  ASSERT_TRUE(got.is_ok()) << got.error();
  // The 16 bytes of the font become 24 base64 characters, the last two of them padding. The padded
  // id was trimmed before it named the file below.
  EXPECT_EQ(got.value()["src"], "data:font/ttf;base64,AAEAACBhIHRpbnkgZmFjZQ==");
  EXPECT_TRUE(fs::exists(folder() / (id + ".ttf")));
  // The index keeps the face and the file name but not the data, which is read from the file when
  // the fonts are listed.
  EXPECT_EQ(index(), json::parse(R"([{"id":")" + id + R"(","family":"Fake Sans","weight":"400","style":"normal","file":")" +
                                 id + R"(.ttf"}])"));
  // No temporary file stays behind.
  for (const auto& e : fs::directory_iterator(folder()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

  // A stored, readable copy answers without a request and keeps the stored face.
  auto again = download(id, {{"family", "Other"}, {"weight", "700"}});
  ASSERT_TRUE(again.is_ok());
  EXPECT_EQ(again.value()["family"], "Fake Sans");
  EXPECT_EQ(again.value()["weight"], "400");
  // Still the one request from the first download: the stored copy wins even over a different
  // family and weight.
  EXPECT_EQ(font_gets(), 1);

  auto list = app.invoke("workspace_fonts");
  ASSERT_TRUE(list.is_ok()) << list.error();
  ASSERT_EQ(list.value().size(), 1u);
  // The list and the download give the same object for a face, so a caller can treat them alike.
  EXPECT_EQ(list.value()[0], got.value());

  // Gone from the disk: fetched again, still one entry for the id.
  fs::remove(folder() / (id + ".ttf"));
  // The index still has its entry here. Listing leaves out an entry whose file cannot be read
  // instead of failing as a whole.
  EXPECT_TRUE(app.invoke("workspace_fonts").value().empty());
  ASSERT_TRUE(download(id).is_ok());
  EXPECT_EQ(font_gets(), 2);
  // The new entry replaced the old one with the same id; appending would have made two.
  EXPECT_EQ(index().size(), 1u);
}

TEST_F(WorkspaceFonts, RefusedBeforeAnythingIsTouched) {
  std::string id = seed(kTtf);
  // The last three rows use an id the service has, so what refuses them is the face and not a
  // missing font.
  const json cases[] = {
      {{"id", "a/b"}},
      {{"id", ".hidden"}},
      {{"id", ""}},
      {{"id", id}, {"weight", "bold"}},
      {{"id", id}, {"style", "Italic"}},
      {{"id", id}, {"family", "Say \"hi\""}},
  };
  for (const auto& c : cases) {
    auto r = download(c["id"], c);
    EXPECT_EQ(r.is_ok() ? "ok" : r.error(), "fontErr.invalid") << c.dump();
  }
  // The checks run before both the request and the folder, so neither may leave a trace.
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(WorkspaceFonts, AnswersOfTheService) {
  std::string short_file = seed("ab\x00");
  std::string not_font = seed("GIF89a.......");
  EXPECT_EQ(download(short_file).error(), "fontErr.invalid");
  EXPECT_EQ(download(not_font).error(), "fontErr.invalid");
  // The bytes arrived but were no font, and that was found out before anything was created on the
  // disk.
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_EQ(download("font-none").error(), "fontErr.missing");
  // The failure is tied to the path of x1, as the next ones are to x2 and x3, so no answer can
  // leak into another case.
  fake.fail("GET", FakeKestro::api("/fonts/x1"), 500, "boom");
  EXPECT_EQ(download("x1").error(), "ksErr.server");
  fake.drop("GET", FakeKestro::api("/fonts/x2"), FakeKestro::Drop::BeforeHandling);
  EXPECT_EQ(download("x2").error(), "ksErr.network");
  fake.fail("GET", FakeKestro::api("/fonts/x3"), 200, "{not json", 1);  // sent as application/json
  EXPECT_EQ(download("x3").error(), "ksErr.server");

  // A refused token is rotated once.
  std::string id = seed(kTtf);
  // Forgets the earlier requests, so the two counted below belong to this download: the refused
  // one and its repeat.
  fake.clear_requests();
  fake.fail("GET", FakeKestro::api("/fonts/" + id), 401, "{}");
  ASSERT_TRUE(download(id).is_ok());
  auto sent = fake.requests_to("GET", FakeKestro::api("/fonts/{}"));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].bearer(), sent[1].bearer());
}

TEST_F(WorkspaceFonts, APointerIsFollowedOnlyToTheMediaHost) {
  std::string id = seed(kTtf);
  // The service now answers with JSON naming an address instead of the bytes, which makes the
  // download a second request to another host.
  fake.fonts_as_pointer = true;
  auto got = download(id);
  ASSERT_TRUE(got.is_ok()) << got.error();
  auto file_gets = fake.requests_to("GET", "/font-files/{}");
  ASSERT_EQ(file_gets.size(), 1u);
  // The token and the workspace are meant for the service, so the request to the media host must
  // carry neither.
  EXPECT_EQ(file_gets[0].bearer(), "");
  EXPECT_FALSE(file_gets[0].header("x-quarn-workspace"));
  EXPECT_TRUE(file_gets[0].tls);

  struct Case {
    std::string body;
    std::string error;
  };
  // An address on another host, one without TLS and an answer with no address are all invalid.
  // JSON that does not parse counts as a fault of the service, and a file the media host does not
  // have is reported as missing, just like an unknown font.
  const Case cases[] = {
      {R"({"url":"https://evil.example/f.ttf"})", "fontErr.invalid"},
      {R"({"url":")" + fake.origin() + R"(/font-files/x"})", "fontErr.invalid"},  // plain http
      {R"({"link":"x"})", "fontErr.invalid"},
      {R"({"url":)", "ksErr.server"},
      {R"({"url":")" + fake.media_origin() + R"(/font-files/none"})", "fontErr.missing"},
  };
  for (const auto& c : cases) {
    fake.clear_requests();
    auto r = [&] {
      // The same call that injects failures serves here to give a chosen body with status 200.
      fake.fail("GET", FakeKestro::api("/fonts/p1"), 200, c.body);
      return download("p1");
    }();
    EXPECT_EQ(r.is_ok() ? "ok" : r.error(), c.error) << c.body;
  }
}

TEST_F(WorkspaceFonts, TheSizeLimitHoldsWhileTheBodyArrives) {
  struct Case {
    const char* name;
    std::uint64_t size;
    bool chunked, endless;
    bool stored;
  };
  // The limit itself is allowed and one byte more is not. A declared length can be refused at
  // once, but a chunked body announces none, so the bytes have to be counted as they come. The
  // endless body shows that the transfer is cut off: code that waited for the end would never
  // return.
  const Case cases[] = {
      {"exactly 8 MiB", kMaxFontBytes, false, false, true},
      {"one byte more, declared", kMaxFontBytes + 1, false, false, false},
      {"one byte more, chunked", kMaxFontBytes + 1, true, false, false},
      {"never ending", 0, true, true, false},
  };
  for (const auto& c : cases) {
    // Only a size is given, so the fake makes up the body. It passes the first-byte check, as the
    // file is stored as .ttf.
    fake::FontSeed s;
    s.size = c.size;
    s.chunked = c.chunked;
    s.endless = c.endless;
    std::string id = fake.add_font(s);
    auto r = download(id);
    if (c.stored) {
      ASSERT_TRUE(r.is_ok()) << c.name << ": " << r.error();
      EXPECT_EQ(fs::file_size(folder() / (id + ".ttf")), c.size) << c.name;
    } else {
      EXPECT_EQ(r.is_ok() ? "ok" : r.error(), "ksErr.tooLarge") << c.name;
      // Nothing may stand under the final name, or a later call could take part of a font for a
      // stored copy.
      EXPECT_FALSE(fs::exists(folder() / (id + ".ttf"))) << c.name;
    }
  }
}

TEST_F(WorkspaceFonts, ADamagedIndexListsNothingAndIsReplaced) {
  fs::create_directories(folder());
  // The entry is complete and only the trailing x is wrong. The index is taken as a whole or not
  // at all, so the readable part is not used.
  std::ofstream(folder() / "index.json") << R"([{"id":"a","family":"A","weight":"400","style":"normal","file":"a.ttf"}] x)";
  // With the font file in place, an empty list must come from the index and not from a missing
  // file.
  std::ofstream(folder() / "a.ttf") << kTtf;
  EXPECT_TRUE(read_index(folder()).empty());
  EXPECT_TRUE(app.invoke("workspace_fonts").value().empty());

  // Broken syntax, an object in place of the list, an entry without its fields, a weight given as
  // a number and an entry that is no object.
  const char* damaged[] = {"{", "{}", R"([{"id":"a"}])", R"([{"id":"a","family":"A","weight":400,"style":"normal","file":"a.ttf"}])",
                           R"([1])"};
  for (const char* text : damaged) {
    std::ofstream(folder() / "index.json", std::ios::trunc) << text;
    EXPECT_TRUE(read_index(folder()).empty()) << text;
  }
  std::string id = seed(kTtf);
  ASSERT_TRUE(download(id).is_ok());
  // A damaged index does not block a download. It starts over with the new entry alone.
  ASSERT_EQ(index().size(), 1u);
  EXPECT_EQ(index()[0]["id"], id);

  // An entry naming a file outside the folder is not read.
  std::ofstream(env.root() / "outside.ttf") << kTtf;
  EXPECT_FALSE(face_from(folder(), {"o", "O", "400", "normal", "../../outside.ttf"}));
  fs::create_symlink(env.root() / "outside.ttf", folder() / "link.ttf");
  // The name is a plain one inside the folder and the target is a real font, so neither the name
  // nor the bytes can refuse it; the link itself has to be noticed.
  EXPECT_FALSE(face_from(folder(), {"l", "L", "400", "normal", "link.ttf"}));
}

TEST_F(WorkspaceFonts, ParallelDownloadsKeepEachOthersEntries) {
  std::string a = seed(kTtf, "Alpha"), b = seed(kTtf, "Beta");
  // Set to 2, the number of downloads started here, so that the two overlap and do not run one
  // after the other.
  fake.gate("GET", FakeKestro::api("/fonts/{}"), 2);
  std::thread other([&] { EXPECT_TRUE(download(a, {{"family", "Alpha"}}).is_ok()); });
  // A second application works on the same folder, so the index has to be read and rewritten under
  // protection that reaches beyond one application object. The arguments are spelled out below
  // because download() uses the first one.
  test::TestApp second;
  json args = {{"id", b}, {"family", "Beta"}, {"weight", "400"}, {"style", "normal"}, {"workspace", "ws-1"}};
  EXPECT_TRUE(second.invoke("ks_font_download", args).is_ok());
  // Both downloads must be over before the index is read, as the thread may write last.
  other.join();
  // A set, because the order of the two entries depends on which download finishes first.
  std::set<std::string> ids;
  for (const auto& e : index()) ids.insert(e["id"].get<std::string>());
  EXPECT_EQ(ids, (std::set<std::string>{a, b}));
}

// ---- uploads from packs ---------------------------------------------------------------

class FontUploads : public WorkspaceFonts {
 protected:
  fs::path packs() const { return env.data() / "se.quarn.pixmora" / "templates" / "packs"; }
  // Writes a complete pack: a manifest, the one template it names and the given files. Passing no
  // files leaves a font that the manifest lists but the folder lacks, which lets a test put a link
  // in its place.
  void install(const std::string& folder, const json& fonts, const std::vector<std::pair<std::string, std::string>>& files) {
    json manifest = {{"format", "pixmora-template-pack"},
                     {"version", 1},
                     {"id", folder},
                     {"name", "Pack"},
                     {"templates", {{{"id", "a"}, {"file", "a.json"}}}},
                     {"fonts", fonts.is_array() ? fonts : json::array({fonts})}};  // one font: braces make no array
    test::write_file(packs() / folder / "manifest.json", manifest.dump());
    test::write_file(packs() / folder / "a.json", R"({"v":2,"title":"A","pages":[]})");
    for (const auto& [name, bytes] : files) test::write_file(packs() / folder / name, bytes);
  }
  static json font(const std::string& file, const std::string& family = "Brand Sans", const std::string& weight = "400",
                   const std::string& style = "normal") {
    return {{"file", file}, {"family", family}, {"weight", weight}, {"style", style}};
  }
  // Consent is given by default, so a test about anything else is not stopped by the first check.
  app::Outcome upload(json extra = json::object()) {
    json args = {{"family", "Brand Sans"}, {"weight", "400"}, {"style", "normal"}, {"workspace", "ws-1"}, {"consent", true}};
    args.update(extra);
    return app.invoke("ks_font_upload", args);
  }
};

TEST_F(FontUploads, TheFormAndTheAnswer) {
  install("brand", {font("sans.woff2", "Café Noir Bold", "700", "italic")}, {{"sans.woff2", "wOF2 font bytes"}});
  // "+400" passes the face rule, but packs name weights in digits only.
  EXPECT_EQ(upload({{"family", "Café Noir Bold"}, {"weight", "+700"}, {"style", "italic"}}).error(), "fontErr.missing");
  // The lookup in the packs failed before the service was asked.
  EXPECT_TRUE(fake.requests().empty());
  auto r = upload({{"family", "Café Noir Bold"}, {"weight", "700"}, {"style", "italic"}});
  ASSERT_TRUE(r.is_ok()) << r.error();
  EXPECT_TRUE(r.value()["id"].get<std::string>().starts_with("font-"));
  EXPECT_TRUE(r.value()["url"].is_string());
  auto parts = fake.font_uploads().back();
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(parts[0].name, "file");
  // Each character outside the allowed ones becomes one dash: é is two bytes but one dash, and the
  // space after it another, hence "Caf--Noir". The family part below still carries the name
  // unchanged.
  EXPECT_EQ(parts[0].filename, "Caf--Noir-Bold-700-italic.woff2");
  EXPECT_EQ(parts[0].content_type, "font/woff2");
  EXPECT_EQ(parts[0].value, "wOF2 font bytes");
  const std::pair<const char*, const char*> rest[] = {
      {"role", "font"}, {"family", "Café Noir Bold"}, {"weight", "700"}, {"style", "italic"}};
  // The file is part 0, so the fields follow one place later, in this fixed order.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(parts[i + 1].name, rest[i].first);
    EXPECT_EQ(parts[i + 1].value, rest[i].second);
  }
  EXPECT_EQ(fake.requests_to("POST", FakeKestro::api("/fonts")).back().header("x-quarn-workspace").value_or(""), "ws-1");

  EXPECT_EQ(upload_file_name("Playfair Display", "400", "italic", "woff2"), "Playfair-Display-400-italic.woff2");
  EXPECT_EQ(upload_file_name("Å-ö", "700", "normal", "ttf"), "----700-normal.ttf");  // three characters, then "-700"
  // The plus sign stays in the name. The helper only builds the name and does not judge the
  // weight.
  EXPECT_EQ(upload_file_name("Inter", "+400", "normal", "ttf"), "Inter-+400-normal.ttf");
}

TEST_F(FontUploads, ChecksComeFirstAndMakeNoRequest) {
  install("brand", {font("sans.ttf")}, {{"sans.ttf", kTtf}});
  struct Case {
    json args;
    std::string error;
  };
  // The first row breaks two rules at once and must report consent, which fixes the order:
  // consent, then the face, then the search in the packs. The last two rows are valid faces that
  // the installed pack does not have.
  const Case cases[] = {
      {{{"consent", false}, {"weight", "bold"}}, "fontErr.consent"},
      {{{"weight", "bold"}}, "fontErr.invalid"},
      {{{"family", "Nobody"}}, "fontErr.missing"},
      {{{"style", "italic"}}, "fontErr.missing"},
  };
  for (const auto& c : cases) {
    auto r = upload(c.args);
    EXPECT_EQ(r.is_ok() ? "ok" : r.error(), c.error) << c.args.dump();
  }
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(FontUploads, APackMayNotUploadWhatLiesOutsideIt) {
  // A real font by its bytes, so a refusal has to come from where it lies and not from what it
  // holds.
  test::write_file(env.root() / "secret.ttf", kTtf);
  install("escape", {font("../../x.ttf")}, {});
  install("absolute", {font((env.root() / "secret.ttf").string(), "Abs Sans")}, {});
  install("linked", {font("l.ttf", "Link Sans")}, {});
  // The manifest names a plain file inside the pack; only following the link shows that the
  // content is elsewhere.
  fs::create_symlink(env.root() / "secret.ttf", packs() / "linked" / "l.ttf");
  // A pack folder that is a link to a folder elsewhere.
  json outside_manifest = {{"format", "pixmora-template-pack"}, {"version", 1}, {"id", "elsewhere"}, {"name", "Pack"},
                           {"templates", {{{"id", "a"}, {"file", "a.json"}}}}, {"fonts", {font("d.ttf", "Dir Sans")}}};
  test::write_file(env.root() / "elsewhere" / "manifest.json", outside_manifest.dump());
  test::write_file(env.root() / "elsewhere" / "a.json", R"({"v":2,"title":"A","pages":[]})");
  test::write_file(env.root() / "elsewhere" / "d.ttf", kTtf);
  // Everything in this pack is in order and lies inside its own folder, but that folder is outside
  // the packs, so comparing the font with the pack folder alone is not enough.
  fs::create_symlink(env.root() / "elsewhere", packs() / "linked_dir");
  for (const char* family : {"Brand Sans", "Abs Sans", "Link Sans", "Dir Sans"}) {
    auto r = upload({{"family", family}});
    EXPECT_FALSE(r.is_ok()) << family;
    // Either key is accepted, as a pack may be passed over when packs are listed or its font
    // refused when the file is opened.
    EXPECT_TRUE(r.error() == "fontErr.missing" || r.error() == "fontErr.invalid") << family << ": " << r.error();
  }
  // For the linked file the key is fixed: the pack and the face are found, and the refusal comes
  // at the file.
  EXPECT_EQ(upload({{"family", "Link Sans"}}).error(), "fontErr.invalid");
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(FontUploads, SizeLimitAndRotation) {
  // The filler subtracts the 16 signature bytes, so the files have exactly the limit and one byte
  // more.
  install("big", {font("ok.ttf", "Ok Sans"), font("big.ttf", "Big Sans")},
          {{"ok.ttf", kTtf + std::string(kMaxFontBytes - kTtf.size(), 'x')},
           {"big.ttf", kTtf + std::string(kMaxFontBytes + 1 - kTtf.size(), 'x')}});
  EXPECT_EQ(upload({{"family", "Big Sans"}}).error(), "ksErr.tooLarge");
  // The size is checked on the local file, before any of it is sent.
  EXPECT_TRUE(fake.requests().empty());

  fake.fail("POST", FakeKestro::api("/fonts"), 401, "{}");
  auto r = upload({{"family", "Ok Sans"}});
  ASSERT_TRUE(r.is_ok()) << r.error();
  auto sent = fake.requests_to("POST", FakeKestro::api("/fonts"));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].bearer(), sent[1].bearer());
  // After the refused token the whole body has to go out again. If the first attempt used it up,
  // the repeated upload would be shorter than the limit.
  EXPECT_EQ(fake.font_uploads().back()[0].size, kMaxFontBytes);
}

TEST(FontUploadAnswer, Table) {
  struct Case {
    int status;
    std::string body;
    std::string outcome;  // id|url or the error key
  };
  // An id is required and may be a number, which becomes text. The address is optional: blanks or
  // a value that is no text count as none and do not spoil the answer. A 404 means the service
  // takes no fonts, so it is "unsupported" and not "missing" as for a download.
  const Case cases[] = {
      {201, R"({"id":42})", "42|null"},
      {200, R"({"id":"  f1  ","url":"  https://m/f1  "})", "f1|https://m/f1"},
      {200, R"({"id":"f1","url":"   "})", "f1|null"},
      {200, R"({"id":"f1","url":7})", "f1|null"},
      {200, R"({"id":"  "})", "ksErr.server"},
      {200, R"({"url":"x"})", "ksErr.server"},
      {200, "nope", "ksErr.server"},
      {404, "", "ksErr.unsupported"},
      {503, "", "ksErr.server"},
  };
  for (const auto& c : cases) {
    auto r = font_ref_from(static_cast<std::uint16_t>(c.status), c.body);
    // The word null stands for an absent address, which keeps it apart from an empty one.
    std::string got = r ? r->id + "|" + r->url.value_or("null") : r.error();
    EXPECT_EQ(got, c.outcome) << c.body;
  }
}

}  // namespace

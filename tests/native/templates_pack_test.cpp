// Template packs: the manifest and template checks, the import into the
// private store (hostile packs, limits, a fault at each step), and the
// listing, reading and fonts of installed packs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "harness.hpp"
#include "project/codec.hpp"
#include "project/file_io.hpp"
#include "project_fixtures.hpp"
#include "template_fixtures.hpp"
#include "library/templates/template_pack.hpp"

namespace {

namespace fs = std::filesystem;
namespace tp = pixmora::template_pack;
namespace io = pixmora::project::io;
using namespace pixmora::test;
using nlohmann::json;
using pixmora::app::Outcome;
using tp::Msg;

// Commands answer a refusal as text, so an expected reason is turned into its sentence before the
// two are compared.
std::string msg(Msg m) { return tp::text(m); }

// The smallest manifest that is accepted: no fonts, licences or import time. The manifest cases
// each start from a fresh copy and change it, so a refusal can be traced to that one edit.
json base_manifest() {
  return {{"format", "pixmora-template-pack"},
          {"version", 1},
          {"id", "brand"},
          {"name", "Varumärke"},
          {"templates", {{{"id", "a"}, {"file", "a.json"}}}}};
}

// The defaults make a sound entry, so a test names only the field it wants to spoil. All four
// arguments are text, and a swapped family and weight would compile without a word.
json font_entry(std::string file, std::string family = "Brand Sans", std::string weight = "400",
                std::string style = "normal") {
  return {{"file", file}, {"family", family}, {"weight", weight}, {"style", style}};
}

// A document `size` bytes long that passes every template check.
std::string design_of_size(std::size_t size) {
  json doc = design();
  doc["pad"] = "";
  // The length is measured with an empty "pad" and the difference is then filled with x, which
  // needs no escaping and so adds exactly one byte each. If the design took 700 bytes and 2000
  // were asked for, the pad would be 1300 long. `size` must not be below the measured length,
  // because the subtraction is unsigned.
  std::size_t base = doc.dump().size();
  EXPECT_LE(base, size);
  doc["pad"] = std::string(size - base, 'x');
  return doc.dump();
}

// Runs the application's commands against a store of its own. A test builds a source pack under
// home, imports it by command, and then looks at the folders as well as at the answers; some tests
// write straight into the store to reach states that an import would refuse. The store holds the
// user's own templates as files beside a "packs" folder, which has one folder for each installed
// pack.
class Packs : public ::testing::Test {
 protected:
  fs::path store() const { return env.data() / "se.quarn.pixmora" / "templates"; }
  fs::path packs() const { return store() / "packs"; }
  fs::path source(const std::string& name = "src") const { return env.home() / name; }

  // Imports go through the command rather than a direct call, so the answer or error text is the
  // one that the command's caller would get.
  Outcome import(const fs::path& p) { return t.invoke("template_import_pack", json{{"path", p.string()}}); }
  // A failure is recorded but does not stop the test; the null value returned then makes the
  // comparisons that follow fail too. error_of mirrors this, with an empty string when a command
  // succeeds against expectation.
  json ok(const std::string& command, json args = json::object()) {
    auto out = t.invoke(command, std::move(args));
    EXPECT_TRUE(out.is_ok()) << command << ": " << (out.is_ok() ? "" : out.error());
    return out.is_ok() ? out.value() : json();
  }
  std::string error_of(const std::string& command, json args = json::object()) {
    auto out = t.invoke(command, std::move(args));
    EXPECT_FALSE(out.is_ok()) << command;
    return out.is_ok() ? std::string() : out.error();
  }
  // Names that begin with a dot are included, so comparing this set also shows whether an import
  // left its ".import-" staging folder behind.
  std::set<std::string> pack_entries() const { return names_in(packs()); }
  // Hands out the Store that the commands themselves work with: limits changed here apply to the
  // next import, and its cache can be counted after a listing.
  tp::Store& state() { return t.app.manage<tp::Store>(); }

  // An installed pack made directly in the store, as a later release or a
  // damaged disk might leave it.
  void install_by_hand(const std::string& folder, const json& manifest,
                       const std::vector<std::pair<std::string, std::string>>& files) {
    // Writing straight into the store passes by the import and its checks. The folder name may
    // therefore differ from the manifest's id, font files may hold made-up bytes, and no import
    // time is added unless the manifest brings one.
    put(packs() / folder / "manifest.json", manifest.dump());
    for (const auto& [name, bytes] : files) put(packs() / folder / name, bytes);
  }

  // The order of these two members matters: env is constructed before the application and
  // destroyed after it, so the application lives entirely inside the guarded environment.
  EnvGuard env;
  TestApp t;
};

// ---- the manifest ---------------------------------------------------------------

TEST_F(Packs, ManifestChecksInTheirOrder) {
  using Edit = std::function<void(json&)>;
  // Gives n entries with distinct files. The first can be replaced by a bad one, which shows
  // whether the count or the single entry is checked first.
  auto fonts = [](int n, json first = font_entry("f0.ttf")) {
    json list = json::array({first});
    for (int i = 1; i < n; ++i) list.push_back(font_entry("f" + std::to_string(i) + ".ttf"));
    return list;
  };
  // Ids and files are all distinct (t0 with t0.json, t1 with t1.json), so with 101 entries the
  // count is the only thing wrong.
  auto templates = [](int n) {
    json list = json::array();
    for (int i = 0; i < n; ++i) list.push_back({{"id", "t" + std::to_string(i)}, {"file", "t" + std::to_string(i) + ".json"}});
    return list;
  };
  struct Case {
    std::string label;
    Edit edit;
    std::optional<Msg> expected;  // nothing: accepted
  };
  // Several cases fix the order or the exact rule. The 33 fonts begin with a bad entry and the 65
  // licences all have bad names, yet the count is what gets reported. A version of 1.0 is refused,
  // so the number must be written as an integer. The name is measured in characters: 120 å take
  // 240 bytes and pass. A null importedAt counts as absent, whereas null fonts are refused. A
  // template called manifest.json would collide with the manifest in the installed folder.
  const std::vector<Case> cases = {
      {"sound", [](json&) {}, {}},
      {"unknown keys", [](json& m) { m["author"] = "x"; m["templates"][0]["note"] = 1; }, {}},
      {"importedAt null", [](json& m) { m["importedAt"] = nullptr; }, {}},
      {"version 2", [](json& m) { m["version"] = 2; }, Msg::InvalidPack},
      {"version 1.0", [](json& m) { m["version"] = 1.0; }, Msg::InvalidPack},
      {"version as text", [](json& m) { m["version"] = "1"; }, Msg::InvalidPack},
      {"format in capitals", [](json& m) { m["format"] = "Pixmora-Template-Pack"; }, Msg::InvalidPack},
      {"no format", [](json& m) { m.erase("format"); }, Msg::InvalidPack},
      {"id with a space", [](json& m) { m["id"] = "brand pack"; }, Msg::InvalidPack},
      {"id of 81", [](json& m) { m["id"] = std::string(81, 'a'); }, Msg::InvalidPack},
      {"id of 80", [](json& m) { m["id"] = std::string(80, 'a'); }, {}},
      {"name of 121", [](json& m) { m["name"] = std::string(121, 'n'); }, Msg::InvalidPack},
      {"name of 120 å", [](json& m) { std::string s; for (int i = 0; i < 120; ++i) s += "å"; m["name"] = s; }, {}},
      {"blank name", [](json& m) { m["name"] = " \n "; }, Msg::InvalidPack},
      {"no templates", [](json& m) { m["templates"] = json::array(); }, Msg::InvalidPack},
      {"101 templates", [&](json& m) { m["templates"] = templates(101); }, Msg::InvalidPack},
      {"100 templates", [&](json& m) { m["templates"] = templates(100); }, {}},
      {"entry without a file", [](json& m) { m["templates"][0].erase("file"); }, Msg::InvalidPack},
      {"fonts null", [](json& m) { m["fonts"] = nullptr; }, Msg::InvalidPack},
      {"weight as a number", [](json& m) { m["fonts"] = {font_entry("f.ttf")}; m["fonts"][0]["weight"] = 400; },
       Msg::InvalidPack},
      {"importedAt 1.5", [](json& m) { m["importedAt"] = 1.5; }, Msg::InvalidPack},
      {"template file in capitals", [](json& m) { m["templates"][0]["file"] = "a.JSON"; }, Msg::BadTemplateNames},
      {"template file with a path", [](json& m) { m["templates"][0]["file"] = "../a.json"; }, Msg::BadTemplateNames},
      {"template file with a dot", [](json& m) { m["templates"][0]["file"] = "a.b.json"; }, Msg::BadTemplateNames},
      {"template file without a stem", [](json& m) { m["templates"][0]["file"] = ".json"; }, Msg::BadTemplateNames},
      {"template file named as the manifest", [](json& m) { m["templates"][0]["file"] = "manifest.json"; },
       Msg::BadTemplateNames},
      {"template id with a dot", [](json& m) { m["templates"][0]["id"] = "a.b"; }, Msg::BadTemplateNames},
      {"two entries, one file", [](json& m) { m["templates"].push_back({{"id", "b"}, {"file", "a.json"}}); },
       Msg::BadTemplateNames},
      {"two entries, one id", [](json& m) { m["templates"].push_back({{"id", "a"}, {"file", "b.json"}}); },
       Msg::BadTemplateNames},
      {"32 fonts", [&](json& m) { m["fonts"] = fonts(32); }, {}},
      {"33 fonts, the first bad too", [&](json& m) { m["fonts"] = fonts(33, font_entry("f.woff")); },
       Msg::TooManyFonts},
      {"font .woff", [](json& m) { m["fonts"] = {font_entry("f.woff")}; }, Msg::BadFontEntry},
      {"font .TTF", [](json& m) { m["fonts"] = {font_entry("f.TTF")}; }, Msg::BadFontEntry},
      {"font .woff2", [](json& m) { m["fonts"] = {font_entry("f.woff2")}; }, {}},
      {"weight 950", [](json& m) { m["fonts"] = {font_entry("f.ttf", "F", "950")}; }, Msg::BadFontEntry},
      {"weight 99", [](json& m) { m["fonts"] = {font_entry("f.ttf", "F", "99")}; }, Msg::BadFontEntry},
      {"weight a word", [](json& m) { m["fonts"] = {font_entry("f.ttf", "F", "bold")}; }, Msg::BadFontEntry},
      {"weight with a sign", [](json& m) { m["fonts"] = {font_entry("f.ttf", "F", "+400")}; }, Msg::BadFontEntry},
      {"weight 900", [](json& m) { m["fonts"] = {font_entry("f.ttf", "F", "900")}; }, {}},
      {"style oblique", [](json& m) { m["fonts"] = {font_entry("f.ttf", "F", "400", "oblique")}; }, Msg::BadFontEntry},
      {"style Italic", [](json& m) { m["fonts"] = {font_entry("f.ttf", "F", "400", "Italic")}; }, Msg::BadFontEntry},
      {"blank family", [](json& m) { m["fonts"] = {font_entry("f.ttf", "  ")}; }, Msg::BadFontEntry},
      {"family of 121 bytes", [](json& m) { m["fonts"] = {font_entry("f.ttf", std::string(121, 'f'))}; },
       Msg::BadFontEntry},
      {"two fonts, one file", [](json& m) { m["fonts"] = {font_entry("f.ttf"), font_entry("f.ttf", "G")}; },
       Msg::BadFontEntry},
      {"family with a quote", [](json& m) { m["fonts"] = {font_entry("f.ttf", "Brand\" Sans")}; }, Msg::BadFont},
      {"family with an apostrophe", [](json& m) { m["fonts"] = {font_entry("f.ttf", "Brand's")}; }, Msg::BadFont},
      {"family with a comma", [](json& m) { m["fonts"] = {font_entry("f.ttf", "Brand, serif")}; }, Msg::BadFont},
      {"family with a semicolon", [](json& m) { m["fonts"] = {font_entry("f.ttf", "a;b")}; }, Msg::BadFont},
      {"family with a backslash", [](json& m) { m["fonts"] = {font_entry("f.ttf", "a\\b")}; }, Msg::BadFont},
      {"family with a newline", [](json& m) { m["fonts"] = {font_entry("f.ttf", "a\nb")}; }, Msg::BadFont},
      {"family with U+0085", [](json& m) { m["fonts"] = {font_entry("f.ttf", "a\xC2\x85")}; }, Msg::BadFont},
      {"family Grotesk Ö", [](json& m) { m["fonts"] = {font_entry("f.ttf", "Grotesk Ö")}; }, {}},
      {"64 licences", [](json& m) { for (int i = 0; i < 64; ++i) m["licenses"].push_back("l" + std::to_string(i) + ".txt"); }, {}},
      {"65 licences", [](json& m) { for (int i = 0; i < 65; ++i) m["licenses"].push_back("l" + std::to_string(i) + ".TXT"); },
       Msg::TooManyLicences},
      {"licence .TXT", [](json& m) { m["licenses"] = {"OFL.TXT"}; }, Msg::BadLicenceName},
      {"licence twice", [](json& m) { m["licenses"] = {"OFL.txt", "OFL.txt"}; }, Msg::BadLicenceName},
      {"licence not text", [](json& m) { m["licenses"] = {1}; }, Msg::InvalidPack},
  };
  fs::path file = env.root() / "manifest.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case begins from a new sound manifest, so no edit carries over into the next; the file
    // itself is truncated and written again.
    json m = base_manifest();
    c.edit(m);
    put(file, m.dump());
    auto read = tp::read_manifest(file);
    // A manifest that gets through by mistake is compared as the word "accepted", so the failure
    // message shows both what was expected and that nothing was refused.
    if (!c.expected) EXPECT_TRUE(read) << read.error();
    else EXPECT_EQ(read ? std::string("accepted") : read.error(), msg(*c.expected));
  }
}

TEST_F(Packs, ManifestTextIsStrictAndLimitedToOneMebibyte) {
  fs::path file = env.root() / "manifest.json";
  std::string sound = base_manifest().dump();
  struct Case {
    std::string label, text;
    std::optional<Msg> expected;
  };
  // Takes the closing brace off the sound manifest and opens an extra text value, which of_size
  // fills and closes. Unknown keys are accepted, so the padding changes nothing but the length.
  std::string body = sound.substr(0, sound.size() - 1) + R"(,"pad":")";
  // The closing quote and brace are the 2 bytes subtracted here, so the result is exactly n bytes
  // long: body, then n - body - 2 times x, then the two. n must be at least two more than the
  // body.
  auto of_size = [&](std::size_t n) { return body + std::string(n - body.size() - 2, 'x') + "\"}"; };
  // The repeated "version" has the same value both times and is still refused, so no choice
  // between two values is ever made. At 1,048,576 bytes the manifest is read; one byte more is
  // refused as a file, with FileInvalid, although its JSON is sound.
  const std::vector<Case> cases = {
      {"a key twice", R"({"version":1,)" + sound.substr(1), Msg::InvalidPack},
      {"trailing data", sound + "{}", Msg::InvalidPack},
      {"not JSON", "format: pack", Msg::InvalidPack},
      {"an array", "[]", Msg::InvalidPack},
      {"1 MiB", of_size(1 << 20), {}},
      {"1 MiB and a byte", of_size((1 << 20) + 1), Msg::FileInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    put(file, c.text);
    auto read = tp::read_manifest(file);
    if (!c.expected) EXPECT_TRUE(read) << read.error();
    else EXPECT_EQ(read ? std::string("accepted") : read.error(), msg(*c.expected));
  }
}

// ---- the templates of a pack ---------------------------------------------------------

TEST_F(Packs, TemplateChecksInTheirOrder) {
  using Edit = std::function<void(json&)>;
  // The edit is captured by value because the returned function is kept in the case table and runs
  // long after this call has ended.
  auto with_page = [](std::function<void(json&)> f) { return [f](json& d) { f(d["pages"][0]); }; };
  // A page holds its canvas as text, JSON within JSON, so a new canvas has to be dumped before it
  // is stored. Assigning the object itself would give the "canvas an object" case and NoCanvas.
  auto with_canvas = [](json canvas) { return [canvas](json& d) { d["pages"][0]["canvas"] = canvas.dump(); }; };
  struct Case {
    std::string label;
    Edit edit;
    std::optional<Msg> expected;
  };
  // The reason depends on the layer that fails. Nesting 100,000 deep inside the canvas text is
  // BadCanvas, because the outer document is still sound JSON. Page sides run from 8 to 8192 and
  // must be integers, so 1080.0 is refused. An image source is found wherever it sits: in a group,
  // a pattern fill or a clip path. PNG, JPEG, WebP and AVIF data pass, GIF does not, and the
  // thumbnail is required and held to the same rule.
  const std::vector<Case> cases = {
      {"sound", [](json&) {}, {}},
      {"no pages", [](json& d) { d.erase("pages"); }, Msg::NoPages},
      {"pages not an array", [](json& d) { d["pages"] = "p"; }, Msg::NoPages},
      {"v 1", [](json& d) { d["v"] = 1; }, Msg::BadTemplate},
      {"v 2.0", [](json& d) { d["v"] = 2.0; }, Msg::BadTemplate},
      {"empty pages", [](json& d) { d["pages"] = json::array(); }, Msg::BadTemplate},
      {"no title", [](json& d) { d.erase("title"); }, Msg::BadTemplate},
      {"blank title", [](json& d) { d["title"] = "   "; }, Msg::BadTemplate},
      {"title of 121", [](json& d) { d["title"] = std::string(121, 't'); }, Msg::BadTemplate},
      {"500 pages", [](json& d) { d = design("t", 500); }, {}},
      {"501 pages", [](json& d) { d = design("t", 501); }, Msg::BadTemplate},
      {"a page without an id", with_page([](json& p) { p.erase("id"); }), Msg::PageWithoutId},
      {"a page that is text", [](json& d) { d["pages"][0] = "page"; }, Msg::PageWithoutId},
      {"two pages, one id", [](json& d) { d = design("t", 2); d["pages"][1]["id"] = "p0"; }, Msg::DuplicatePageIds},
      {"8 × 8192", with_page([](json& p) { p["doc"] = {{"w", 8}, {"h", 8192}}; }), {}},
      {"7 wide", with_page([](json& p) { p["doc"]["w"] = 7; }), Msg::BadPageSize},
      {"8193 high", with_page([](json& p) { p["doc"]["h"] = 8193; }), Msg::BadPageSize},
      {"width 1080.0", with_page([](json& p) { p["doc"]["w"] = 1080.0; }), Msg::BadPageSize},
      {"no doc", with_page([](json& p) { p.erase("doc"); }), Msg::BadPageSize},
      {"no canvas", with_page([](json& p) { p.erase("canvas"); }), Msg::NoCanvas},
      {"canvas an object", with_page([](json& p) { p["canvas"] = json::object(); }), Msg::NoCanvas},
      {"canvas not JSON", with_page([](json& p) { p["canvas"] = "{\"objects\":"; }), Msg::BadCanvas},
      {"canvas nested 100,000 deep", with_page([](json& p) { p["canvas"] = std::string(100'000, '[') + std::string(100'000, ']'); }),
       Msg::BadCanvas},
      {"canvas without objects", with_canvas({{"background", "#fff"}}), Msg::NotEmbedded},
      {"image from a file", with_canvas(canvas_of({{{"type", "image"}, {"src", "/home/x/a.png"}}})), Msg::NotEmbedded},
      {"image from the web", with_canvas(canvas_of({{{"type", "image"}, {"src", "https://example.com/a.png"}}})),
       Msg::NotEmbedded},
      {"src null", with_canvas(canvas_of({{{"type", "image"}, {"src", nullptr}}})), Msg::NotEmbedded},
      {"a GIF image", with_canvas(canvas_of({{{"type", "image"}, {"src", "data:image/gif;base64,R0lG"}}})),
       Msg::NotEmbedded},
      {"a pattern source deep in a group",
       with_canvas(json::parse(R"({"objects":[{"type":"group","objects":[{"fill":{"type":"pattern","src":"a.png"}}]}]})")),
       Msg::NotEmbedded},
      {"every embedded kind",
       with_canvas(json::parse(R"({"objects":[{"src":"data:image/jpeg;base64,/9j/"},{"src":"data:image/webp;base64,UklG"},
           {"clipPath":{"src":"data:image/avif;base64,AAAA"}}]})")),
       {}},
      {"a GIF thumbnail", with_page([](json& p) { p["thumbnail"] = "data:image/gif;base64,R0lG"; }), Msg::NotEmbedded},
      {"no thumbnail", with_page([](json& p) { p.erase("thumbnail"); }), Msg::NotEmbedded},
      {"no start page", [](json& d) { d.erase("activePageId"); }, Msg::NoStartPage},
      {"a start page that is not there", [](json& d) { d["activePageId"] = "p9"; }, Msg::NoStartPage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh sound design for each case; its only page is p0, which is why a start page of p9
    // points at nothing.
    json doc = design();
    c.edit(doc);
    auto checked = tp::check_template(doc.dump());
    if (!c.expected) EXPECT_TRUE(checked) << checked.error();
    else EXPECT_EQ(checked ? std::string("accepted") : checked.error(), msg(*c.expected));
  }
  // These documents are written as raw text because they cannot be made by editing a json value
  // and dumping it: an object there holds each key once, and dump() writes a slash without a
  // backslash.
  struct Text {
    std::string label, text;
    std::optional<Msg> expected;
  };
  // In the last text the canvas is unescaped twice. Its \\\/ becomes \/ when the template is read,
  // and that becomes a plain / when the canvas is read in turn, so the source begins with
  // data:image/png. The thumbnail is plain text in the page and needs only the first step.
  for (const auto& c : std::vector<Text>{
           {"not JSON", "{\"v\":2,", Msg::TemplateNotJson},
           {"a key twice", R"({"v":2,"v":2,"pages":[]})", Msg::TemplateNotJson},
           {"nested 100,000 deep", std::string(100'000, '[') + std::string(100'000, ']'), Msg::TemplateNotJson},
           {"an escaped image prefix is the same text",
            R"({"v":2,"title":"t","activePageId":"p","pages":[{"id":"p","doc":{"w":8,"h":8},"canvas":"{\"objects\":[{\"src\":\"data:image\\\/png;base64,AA\"}]}","thumbnail":"data:image\/png;base64,AA"}]})",
            {}}}) {
    SCOPED_TRACE(c.label);
    auto checked = tp::check_template(c.text);
    if (!c.expected) EXPECT_TRUE(checked) << checked.error();
    else EXPECT_EQ(checked ? std::string("accepted") : checked.error(), msg(*c.expected));
  }
}

// ---- import ------------------------------------------------------------------

TEST_F(Packs, ASoundPackIsInstalledWholeAndPrivately) {
  // Real fonts from the web build are used because the import looks into font data; made-up bytes
  // would be refused as BadFont.
  std::string ttf = app_font(".ttf"), woff2 = app_font(".woff2");
  Pack pack(source());
  pack.add_template("cover", design("Omslag")).add_template("list", design("Lista", 3)).add_template("end", design("Slut"));
  pack.add_font("sans.ttf", ttf, "Brand Sans").add_font("sans_italic.woff2", woff2, "Brand Sans", "400", "italic");
  pack.add_licence("OFL.txt");
  pack.manifest()["importedAt"] = 5;  // ignored and replaced
  // The manifest does not name this file, so it must not turn up among the installed ones: only
  // listed files are copied, not the folder as it stands.
  put(source() / "notes.md", "not part of the pack");
  auto out = import(pack.write());
  ASSERT_TRUE(out.is_ok()) << out.error();

  fs::path installed = packs() / "brand_pack";
  EXPECT_EQ(pack_entries(), std::set<std::string>{"brand_pack"}) << "no staging folder is left";
  // Compared with the full set of permission bits, so access for the group or for others would
  // fail the check as surely as a missing right for the owner.
  EXPECT_EQ(fs::status(installed).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(names_in(installed),
            (std::set<std::string>{"manifest.json", "cover.json", "list.json", "end.json", "sans.ttf",
                                   "sans_italic.woff2", "OFL.txt"}));
  for (auto name : {"cover.json", "list.json", "end.json", "sans.ttf", "sans_italic.woff2", "OFL.txt"})
    EXPECT_EQ(contents(installed / name), contents(source() / name)) << name;

  // The stored manifest is compared as text because the order of its keys matters here, and a
  // parsed json value would sort them. The first keys follow the order of the format, and the
  // import time comes last.
  std::string manifest = contents(installed / "manifest.json");
  json stored = json::parse(manifest);
  std::uint64_t at = stored["importedAt"];
  // The source claimed 5; a larger number shows that the import put in its own time.
  EXPECT_GT(at, 5u);
  EXPECT_TRUE(manifest.starts_with(R"({"format":"pixmora-template-pack","version":1,"id":"brand_pack","name":"Varumärke","templates":[{"id":"cover","file":"cover.json"})"))
      << manifest;
  EXPECT_TRUE(manifest.ends_with(R"("licenses":["OFL.txt"],"importedAt":)" + std::to_string(at) + "}")) << manifest;

  json answer = out.value();
  ASSERT_EQ(answer.size(), 3u);
  // An id has three parts: the word pack, the pack's id and the template's id. template_read takes
  // the same form to find the file again.
  EXPECT_EQ(answer[0]["id"], "pack:brand_pack:cover");
  EXPECT_EQ(answer[1]["id"], "pack:brand_pack:list");
  EXPECT_EQ(answer[1]["pageCount"], 3);
  EXPECT_EQ(answer[1]["width"], 1080);
  EXPECT_EQ(answer[1]["height"], 1350);
  EXPECT_EQ(answer[2]["name"], "Slut");
  for (std::size_t i = 0; i < 3; ++i) {
    // Each template is dated one step earlier than the one before it: cover gets at, list at - 1
    // and end at - 2. A listing with the newest first therefore keeps the order of the manifest.
    EXPECT_EQ(answer[i]["updatedAt"], at - i);
    EXPECT_EQ(answer[i]["packName"], "Varumärke");
    // The images of these designs are built without a pxmImageSlot, so there is nothing to count.
    EXPECT_EQ(answer[i]["imageSlots"], 0);
    EXPECT_EQ(answer[i]["thumbnail"], kTinyPng);
  }
  // The import answers with the same summaries as a listing. They can be compared whole only
  // because the store holds nothing else.
  EXPECT_EQ(ok("template_list"), answer);
  EXPECT_EQ(ok("template_list"), answer) << "a repeated listing answers the same";
  // Reading gives back the text of the file itself, byte for byte, not a value that was parsed and
  // written anew.
  EXPECT_EQ(ok("template_read", {{"id", "pack:brand_pack:list"}}).get<std::string>(), contents(source() / "list.json"));

  json fonts = ok("private_template_fonts");
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(fonts[0]["family"], "Brand Sans");
  EXPECT_EQ(fonts[0]["weight"], "400");
  EXPECT_EQ(fonts[0]["style"], "normal");
  std::string src = fonts[1]["src"];
  ASSERT_TRUE(src.starts_with("data:font/woff2;base64,"));
  // The prefix "data:font/woff2;base64," is 23 characters long; what follows must decode to the
  // exact bytes of the source font.
  EXPECT_EQ(pixmora::project::base64_decode(src.substr(23)), woff2);
  // Both fonts have the same family and weight, so only the style can lead to the italic file.
  EXPECT_EQ(tp::pack_font_file(store(), "Brand Sans", "400", "italic"), installed / "sans_italic.woff2");
}

TEST_F(Packs, TheManifestFileMayBeChosenInsteadOfTheFolder) {
  Pack pack(source());
  pack.add_template("a");
  // write() answers the folder, so this path is the manifest inside it; the import must then find
  // a.json beside the manifest.
  auto out = import(pack.write() / "manifest.json");
  ASSERT_TRUE(out.is_ok()) << out.error();
  EXPECT_EQ(out.value()[0]["id"], "pack:brand_pack:a");
}

TEST_F(Packs, AnInstalledPackIsNeverReplaced) {
  Pack pack(source());
  pack.add_template("a", design("Först"));
  ASSERT_TRUE(import(pack.write()).is_ok());
  std::string before = contents(packs() / "brand_pack" / "manifest.json");
  // The second attempt has the same id but one template more. It must neither replace the
  // installed pack nor merge into it, so the old manifest stays as it was and b.json does not
  // appear.
  pack.add_template("b", design("Sedan"));
  EXPECT_EQ(import(pack.write()).error(), msg(Msg::AlreadyInstalled));
  EXPECT_EQ(contents(packs() / "brand_pack" / "manifest.json"), before);
  EXPECT_FALSE(fs::exists(packs() / "brand_pack" / "b.json"));

  // A plain file with the pack's name takes up the id just as a folder does: the import refuses
  // and leaves the file where it is.
  put(packs() / "other", "a file, not a pack");
  Pack other(source("other"), "other");
  other.add_template("a");
  EXPECT_EQ(import(other.write()).error(), msg(Msg::AlreadyInstalled));
  EXPECT_EQ(pack_entries(), (std::set<std::string>{"brand_pack", "other"}));
}

TEST_F(Packs, HostilePacksAreRefusedWithoutTouchingTheStore) {
  std::string ttf = app_font(".ttf"), woff2 = app_font(".woff2");
  // Overwrites four bytes at `at`, highest byte first, as font files store their numbers. The font
  // comes in by value, so each case spoils its own copy and the sound original serves the next
  // one.
  auto set_u32 = [](std::string bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
    return bytes;
  };
  auto set_u16 = [](std::string bytes, std::size_t at, std::uint16_t v) {
    bytes[at] = static_cast<char>(v >> 8);
    bytes[at + 1] = static_cast<char>(v);
    return bytes;
  };
  fs::path outside = env.root() / "outside.json";
  // The target of the links is itself a sound template. When a.json links to it, being a link is
  // the only possible cause of the refusal.
  put(outside, design().dump());
  using Make = std::function<void(Pack&)>;
  struct Case {
    std::string label;
    Make make;
    std::optional<Msg> expected;
  };
  // The result copies bytes, file and family, since it runs only when its case comes up, after
  // these arguments are gone.
  auto font = [](std::string bytes, std::string file = "f.ttf", std::string family = "Brand Sans") {
    return [=](Pack& p) { p.add_template("a").add_font(file, bytes, family); };
  };
  // The font offsets follow the file formats. After a 12-byte header, a table's offset sits 8
  // bytes into its record, so the first table is moved to start 4 bytes before the end of the
  // file. The table count is at byte 4; 65,535 records of 16 bytes would need about 1 MiB. WOFF2
  // data named .ttf is accepted, so the content decides and not the ending. The bare signature is
  // given its length because it starts with a zero byte.
  const std::vector<Case> cases = {
      {"a template that is a link",
       [&](Pack& p) {
         p.add_template("a");
         fs::remove(p.dir() / "a.json");
         fs::create_symlink(outside, p.dir() / "a.json");
       },
       Msg::FileInvalid},
      {"a template that is a folder",
       [](Pack& p) {
         p.add_template("a");
         fs::remove(p.dir() / "a.json");
         fs::create_directory(p.dir() / "a.json");
       },
       Msg::FileInvalid},
      {"a template that is a FIFO",
       [](Pack& p) {
         p.add_template("a");
         fs::remove(p.dir() / "a.json");
         // Opening a FIFO for reading normally waits until something opens it for writing, so an
         // import that opened it carelessly would hang here instead of refusing it. A failed
         // assertion leaves only this lambda; the loop goes on.
         ASSERT_EQ(::mkfifo((p.dir() / "a.json").c_str(), 0600), 0);
       },
       Msg::FileInvalid},
      {"a template that is missing", [](Pack& p) { p.add_template("a"); fs::remove(p.dir() / "a.json"); },
       Msg::FileUnreadable},
      {"a template nested 100,000 deep",
       [](Pack& p) { p.add_template("a", std::string(100'000, '[') + std::string(100'000, ']')); },
       Msg::TemplateNotJson},
      {"a manifest that is a link",
       [&](Pack& p) {
         p.add_template("a");
         // The manifest behind the link is complete and names a template that exists, so the link
         // alone must cause the refusal.
         put(env.root() / "real-manifest.json", p.manifest().dump());
         fs::create_symlink(env.root() / "real-manifest.json", p.dir() / "manifest.json");
       },
       Msg::FileInvalid},
      {"TrueType", font(ttf), {}},
      {"WOFF2 data in a .ttf file", font(woff2), {}},
      {"a table that ends beyond the file", font(set_u32(ttf, 12 + 8, static_cast<std::uint32_t>(ttf.size()) - 4)),
       Msg::BadFont},
      {"a table directory longer than the file", font(set_u16(ttf, 4, 0xFFFF)), Msg::BadFont},
      {"no tables", font(set_u16(ttf, 4, 0)), Msg::BadFont},
      {"only the signature", font(std::string("\0\1\0\0", 4)), Msg::BadFont},
      {"a WOFF2 file cut short", font(woff2.substr(0, woff2.size() - 16), "f.woff2"), Msg::BadFont},
      {"a WOFF2 header claiming more data", font(set_u32(woff2, 20, 0x7FFFFFFF), "f.woff2"), Msg::BadFont},
      {"WOFF 1", font("wOFF" + ttf.substr(4)), Msg::BadFont},
      {"text", font("OTT"), Msg::BadFont},
      {"a family with a quote", [&](Pack& p) { p.add_template("a").add_font("f.ttf", ttf, "Sans\"); x"); }, Msg::BadFont},
      {"a font that is a link",
       [&](Pack& p) {
         p.add_template("a").add_font("f.ttf", ttf);
         fs::remove(p.dir() / "f.ttf");
         fs::create_symlink(outside, p.dir() / "f.ttf");
       },
       Msg::FileInvalid},
      {"a licence not in UTF-8", [](Pack& p) { p.add_template("a").add_licence("l.txt", "Upphovsr\xE4tt"); },
       Msg::BadLicenceText},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case gets an id and a source folder of its own (hostile0, hostile1 and so on), so none
    // can be refused as already installed because of an earlier one.
    std::string id = "hostile" + std::to_string(n++);
    Pack pack(source(id), id);
    c.make(pack);
    // The manifest is written after the case has added its entries, since until then they exist
    // only in memory. A case that made its own link for the manifest keeps it untouched.
    if (!fs::is_symlink(pack.dir() / "manifest.json")) pack.write();
    auto out = import(pack.dir());
    if (!c.expected) {
      EXPECT_TRUE(out.is_ok()) << out.error();
      // An accepted pack is taken away again so that the check at the end of the loop can demand
      // an empty store for every case alike.
      fs::remove_all(packs() / id);
    } else {
      EXPECT_EQ(out.is_ok() ? std::string("accepted") : out.error(), msg(*c.expected));
    }
    // The name after << is read only when the check fails, and then the set has at least one
    // entry; on success begin() of the empty set is not touched.
    EXPECT_TRUE(pack_entries().empty()) << *pack_entries().begin();
  }
}

TEST_F(Packs, SizeLimitsHoldAtTheirBoundaries) {
  // A reference, so the lowered limits take effect in the store the import uses. They let the
  // boundaries be tested with files of a few kilobytes instead of packs near the real limits.
  auto& limits = state().limits;
  limits.template_file = 2000;
  limits.pack_templates = 5000;
  limits.font_file = 100;
  limits.licence_file = 10;
  // One byte over the font limit of 100. The piece is no sound font either, so expecting
  // FileInvalid rather than BadFont shows that the size is judged before the content.
  std::string small_font = app_font(".woff2").substr(0, 101);
  struct Case {
    std::string label;
    std::function<void(Pack&)> make;
    std::optional<Msg> expected;
  };
  // The limit on all templates is a sum: 2000 + 2000 + 1000 is exactly 5000 and passes, while 1001
  // in the last file makes 5001 and is refused as PackTooLarge, although each file keeps within
  // its own 2000. Every limit is inclusive where its exact value is tried.
  const std::vector<Case> cases = {
      {"a template at the limit", [](Pack& p) { p.add_template("a", design_of_size(2000)); }, {}},
      {"a template a byte over", [](Pack& p) { p.add_template("a", design_of_size(2001)); }, Msg::FileInvalid},
      {"templates together at the limit",
       [](Pack& p) {
         p.add_template("a", design_of_size(2000)).add_template("b", design_of_size(2000));
         p.add_template("c", design_of_size(1000));
       },
       {}},
      {"templates together a byte over",
       [](Pack& p) {
         p.add_template("a", design_of_size(2000)).add_template("b", design_of_size(2000));
         p.add_template("c", design_of_size(1001));
       },
       Msg::PackTooLarge},
      {"a font a byte over", [&](Pack& p) { p.add_template("a").add_font("f.ttf", small_font); }, Msg::FileInvalid},
      {"a licence at the limit", [](Pack& p) { p.add_template("a").add_licence("l.txt", "0123456789"); }, {}},
      {"a licence a byte over", [](Pack& p) { p.add_template("a").add_licence("l.txt", "0123456789A"); },
       Msg::FileInvalid},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string id = "limits" + std::to_string(n++);
    Pack pack(source(id), id);
    c.make(pack);
    auto out = import(pack.write());
    if (!c.expected) EXPECT_TRUE(out.is_ok()) << out.error();
    else EXPECT_EQ(out.is_ok() ? std::string("accepted") : out.error(), msg(*c.expected));
  }
}

TEST_F(Packs, AFaultAtEachCopyStepLeavesTheStoreAsItWas) {
  // A pack that is already installed serves as the witness: after each fault it must still be
  // there with the same manifest, and nothing may have been added beside it.
  Pack other(source("other"), "other");
  other.add_template("a");
  ASSERT_TRUE(import(other.write()).is_ok());
  std::string other_manifest = contents(packs() / "other" / "manifest.json");

  Pack pack(source());
  pack.add_template("a").add_font("f.ttf", app_font(".ttf")).add_licence("l.txt");
  pack.write();
  // The name of the staging folder is not known beforehand, so a copy is recognised by its file
  // name and by a parent that begins with ".import-". This keeps the fault off the source file of
  // the same name.
  auto staged = [](std::string name) {
    return [name](const fs::path& p) {
      return p.filename() == name && p.parent_path().filename().string().starts_with(".import-");
    };
  };
  auto at = [](fs::path where) { return [where](const fs::path& p) { return p == where; }; };
  struct Case {
    std::string label;
    io::Op op;
    std::function<bool(const fs::path&)> match;
    Msg expected;
  };
  // The cases follow the import from the first folder to the final rename, and each step has its
  // own message: reading a source fails as FileUnreadable, whereas writing its copy fails by kind,
  // as template, font, licence or manifest. The packs folder already exists by now, but its step
  // still runs and can fail. The rename is matched by its destination, since the staging name is
  // not known.
  const std::vector<Case> cases = {
      {"making the packs folder", io::Op::Mkdir, at(packs()), Msg::LibraryUnavailable},
      {"making the staging folder", io::Op::Mkdir, [](const fs::path& p) { return p.filename().string().starts_with(".import-"); },
       Msg::NotPrepared},
      {"protecting the staging folder", io::Op::Chmod, {}, Msg::NotProtected},
      {"opening a template", io::Op::Open, at(source() / "a.json"), Msg::FileUnreadable},
      {"examining a template", io::Op::Stat, at(source() / "a.json"), Msg::FileUnreadable},
      {"reading a template", io::Op::Read, at(source() / "a.json"), Msg::FileUnreadable},
      {"creating the template copy", io::Op::Create, staged("a.json"), Msg::TemplateNotSaved},
      {"writing the template copy", io::Op::Write, staged("a.json"), Msg::TemplateNotSaved},
      {"syncing the template copy", io::Op::Sync, staged("a.json"), Msg::TemplateNotSaved},
      {"closing the template copy", io::Op::Close, staged("a.json"), Msg::TemplateNotSaved},
      {"reading the font", io::Op::Read, at(source() / "f.ttf"), Msg::FileUnreadable},
      {"writing the font copy", io::Op::Write, staged("f.ttf"), Msg::FontNotSaved},
      {"syncing the font copy", io::Op::Sync, staged("f.ttf"), Msg::FontNotSaved},
      {"writing the licence copy", io::Op::Write, staged("l.txt"), Msg::LicenceNotSaved},
      {"creating the manifest", io::Op::Create, staged("manifest.json"), Msg::ManifestNotSaved},
      {"syncing the manifest", io::Op::Sync, staged("manifest.json"), Msg::ManifestNotSaved},
      {"the final rename", io::Op::Rename, at(packs() / "brand_pack"), Msg::NotAdded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    {
      // The fault lives only inside these braces, so the store is inspected below with file
      // operations working normally again.
      Fault fault(c.op, 1, EIO, c.match);
      auto out = import(pack.dir());
      EXPECT_EQ(out.is_ok() ? std::string("accepted") : out.error(), msg(c.expected));
    }
    // Only the other pack may remain: a staging folder left over from the failed attempt would
    // show up here as well.
    EXPECT_EQ(pack_entries(), std::set<std::string>{"other"});
    EXPECT_EQ(contents(packs() / "other" / "manifest.json"), other_manifest);
  }
  // The same pack goes in once nothing fails. Had any attempt left a brand_pack folder behind,
  // this would be refused as already installed.
  EXPECT_TRUE(import(pack.dir()).is_ok());
}

TEST_F(Packs, StagingFoldersOfCrashedImportsAreRemovedAtTheNextImport) {
  // Staging folders carry the process id and a number. This one bears the id of the running test,
  // so being alive is not enough to keep it: no import is under way here, and the folder must go.
  std::string ours = ".import-" + std::to_string(::getpid()) + "-77";
  put(packs() / ours / "a.json", "{}");
  put(packs() / ".import-4194999-0" / "a.json", "{}");  // beyond any process id
  put(packs() / ".import-1-0" / "a.json", "{}");        // a process that runs
  EXPECT_EQ(ok("template_list"), json::array()) << "staging folders are never listed";
  Pack pack(source());
  pack.add_template("a");
  ASSERT_TRUE(import(pack.write()).is_ok());
  // The folder of process 1 stays, because that process exists and the folder might still be in
  // use; the other two are gone.
  EXPECT_EQ(pack_entries(), (std::set<std::string>{"brand_pack", ".import-1-0"}));
}

// ---- installed packs ------------------------------------------------------------

TEST_F(Packs, ADamagedPackIsLeftOutAndReportedOnce) {
  // Two packs that differ only in id and font family, so whatever is missing later can be put down
  // to the damage.
  for (std::string id : {"good", "bad"}) {
    Pack pack(source(id), id);
    pack.add_template("a").add_font("f.ttf", app_font(".ttf"), "Font " + id);
    ASSERT_TRUE(import(pack.write()).is_ok());
  }
  auto saved = t.invoke("template_save", json{{"name", "Egen"}, {"json", design().dump()}});
  ASSERT_TRUE(saved.is_ok());
  // The manifest stays sound while the files it names disappear. The listing notices the missing
  // template and the font command the missing font, each on its own.
  fs::remove(packs() / "bad" / "a.json");
  fs::remove(packs() / "bad" / "f.ttf");

  ::testing::internal::CaptureStderr();
  json first = ok("template_list");
  // The second listing runs while the error output is still captured; otherwise a repeated message
  // would go unseen.
  json second = ok("template_list");
  std::string log = ::testing::internal::GetCapturedStderr();
  std::set<std::string> ids;
  for (const auto& s : first) ids.insert(s["id"]);
  EXPECT_EQ(ids, (std::set<std::string>{saved.value()["id"], "pack:good:a"}));
  EXPECT_EQ(first, second);
  // This check has to accompany the next one: if the name were not logged at all, find and rfind
  // would both give npos and compare equal.
  EXPECT_NE(log.find("\"bad\""), std::string::npos) << log;
  EXPECT_EQ(log.find("\"bad\""), log.rfind("\"bad\"")) << "logged once: " << log;

  // A listing passes over the damaged pack in silence, but reading one of its templates by id must
  // say what is wrong.
  EXPECT_EQ(error_of("template_read", {{"id", "pack:bad:a"}}), msg(Msg::FileUnreadable));
  json fonts = ok("private_template_fonts");
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0]["family"], "Font good");

  // With the manifest cut off, the reason for reading changes from the missing file to
  // InvalidPack, so the manifest is read before the template. The listing still holds two entries:
  // the saved template and the good pack's.
  put(packs() / "bad" / "manifest.json", "{");
  EXPECT_EQ(ok("template_list").size(), 2u);
  EXPECT_EQ(error_of("template_read", {{"id", "pack:bad:a"}}), msg(Msg::InvalidPack));
  // The lookup by family has to get past the broken pack: the good font is found, and the bad
  // pack's font counts as absent rather than as an error.
  EXPECT_TRUE(tp::pack_font_file(store(), "Font good", "400", "normal"));
  EXPECT_FALSE(tp::pack_font_file(store(), "Font bad", "400", "normal"));
}

TEST_F(Packs, ListingOrderAndWhatIsNotAPack) {
  // Milliseconds, and a whole number of seconds, so that the modification time set on a file below
  // can stand for exactly the same moment.
  const std::uint64_t t0 = 1'700'000'000'000;
  json m = base_manifest();
  m["id"] = "timed";
  m["templates"] = {{{"id", "one"}, {"file", "one.json"}}, {{"id", "two"}, {"file", "two.json"}}};
  m["importedAt"] = t0;
  install_by_hand("timed", m, {{"one.json", design("Ett").dump()}, {"two.json", design("Två").dump()}});
  json untimed = base_manifest();
  untimed["id"] = "untimed";
  install_by_hand("untimed", untimed, {{"a.json", design().dump()}});
  // The manifest's id and the folder's name differ on purpose: a listing goes by the id, a read by
  // the folder.
  json renamed = base_manifest();
  renamed["id"] = "elsewhere";
  install_by_hand("folder_name", renamed, {{"a.json", design().dump()}});
  // This folder, the link and the plain file after it must all be passed over. The link leads to a
  // sound pack, whose templates would otherwise be listed twice.
  install_by_hand(".hidden", base_manifest(), {{"a.json", design().dump()}});
  fs::create_directory_symlink(packs() / "timed", packs() / "linked");
  put(packs() / "plain", "not a folder");

  put(store() / "mine.json", design("Min").dump());
  // The access time is left alone and the modification time becomes t0 / 1000 seconds, which puts
  // the user's own template level with the first one of the timed pack.
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(t0 / 1000), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (store() / "mine.json").c_str(), times, 0), 0);

  json listed = ok("template_list");
  std::vector<std::pair<std::string, std::uint64_t>> order;
  for (const auto& s : listed) order.emplace_back(s["id"].get<std::string>(), s["updatedAt"].get<std::uint64_t>());
  // Directory order decides between the two packs without a time.
  std::sort(order.end() - 2, order.end());
  // Newest first. At equal times the user's own template precedes the pack's; the second timed
  // template is one millisecond older than the first. A pack without an import time counts as 0
  // and comes last.
  EXPECT_EQ(order, (std::vector<std::pair<std::string, std::uint64_t>>{{"mine", t0},
                                                                        {"pack:timed:one", t0},
                                                                        {"pack:timed:two", t0 - 1},
                                                                        {"pack:elsewhere:a", 0},
                                                                        {"pack:untimed:a", 0}}));
  // Reading looks the pack up by the folder its id names.
  EXPECT_EQ(error_of("template_read", {{"id", "pack:elsewhere:a"}}), msg(Msg::FileUnreadable));
}

TEST_F(Packs, ReadingPackTemplates) {
  json m = base_manifest();
  m["templates"] = {{{"id", "a"}, {"file", "a.json"}}, {{"id", "latin1"}, {"file", "latin1.json"}}};
  // The second file holds a lone byte E5, which is å in Latin-1 but not valid UTF-8. That makes it
  // unreadable as text, a different reason from a missing file.
  install_by_hand("brand", m, {{"a.json", design().dump()}, {"latin1.json", "\"\xE5\""}});
  struct Case {
    std::string id;
    std::optional<Msg> expected;
  };
  // The id is judged by its form first: exactly three parts, none empty, no space and no path, so
  // ../brand is a bad id and not a missing folder. A well-formed id then fails by what is absent:
  // for gone the pack itself, for nothing the entry in a manifest that was read.
  const std::vector<Case> cases = {
      {"pack:brand:a", {}},
      {"pack:brand:a:b", Msg::BadTemplateId},
      {"pack:brand:", Msg::BadTemplateId},
      {"pack::a", Msg::BadTemplateId},
      {"pack:brand pack:a", Msg::BadTemplateId},
      {"pack:../brand:a", Msg::BadTemplateId},
      {"pack:brand:nothing", Msg::TemplateNotFound},
      {"pack:gone:a", Msg::FileUnreadable},
      {"pack:brand:latin1", Msg::TemplateUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto out = t.invoke("template_read", json{{"id", c.id}});
    if (!c.expected) {
      ASSERT_TRUE(out.is_ok()) << out.error();
      EXPECT_EQ(out.value().get<std::string>(), design().dump());
    } else {
      EXPECT_EQ(out.is_ok() ? std::string("accepted") : out.error(), msg(*c.expected));
    }
  }
  // Listing parses every template: a pack with one that is not JSON is left out.
  EXPECT_EQ(ok("template_list"), json::array());
}

TEST_F(Packs, FontsAreServedAsDataUrlsByTheirEnding) {
  // With no pack installed the answer is an empty list, and the lookup finds nothing; neither is
  // an error.
  EXPECT_EQ(ok("private_template_fonts"), json::array());
  EXPECT_FALSE(tp::pack_font_file(store(), "Brand Sans", "400", "normal"));
  json m = base_manifest();
  m["fonts"] = {font_entry("a.woff2", "A"), font_entry("b.otf", "B", "700"), font_entry("c.ttf", "C", "400", "italic")};
  // The bytes are not real fonts. Serving does not examine them as the import does, and the media
  // type comes from the file's ending alone: "ttf" in c.ttf goes out as font/ttf.
  install_by_hand("brand", m, {{"a.json", design().dump()}, {"a.woff2", "wOF2…"}, {"b.otf", "OTTO…"}, {"c.ttf", "ttf"}});
  json fonts = ok("private_template_fonts");
  ASSERT_EQ(fonts.size(), 3u);
  EXPECT_EQ(fonts[0], json({{"family", "A"}, {"weight", "400"}, {"style", "normal"},
                            {"src", "data:font/woff2;base64," + b64("wOF2…")}}));
  EXPECT_EQ(fonts[1]["src"], "data:font/otf;base64," + b64("OTTO…"));
  EXPECT_EQ(fonts[1]["weight"], "700");
  EXPECT_EQ(fonts[2]["src"], "data:font/ttf;base64," + b64("ttf"));
  EXPECT_EQ(fonts[2]["style"], "italic");
  EXPECT_EQ(tp::pack_font_file(store(), "B", "700", "normal"), packs() / "brand" / "b.otf");
  // Family names are compared exactly, so a small b does not find the font B.
  EXPECT_FALSE(tp::pack_font_file(store(), "b", "700", "normal"));

  // One missing file takes out all the fonts of its pack, the two intact ones too, while the
  // templates do not depend on them.
  fs::remove(packs() / "brand" / "b.otf");
  EXPECT_EQ(ok("private_template_fonts"), json::array());
  EXPECT_EQ(ok("template_list").size(), 1u) << "the templates stay listed";
}

TEST_F(Packs, ListingsFollowChangedTemplateFiles) {
  install_by_hand("brand", base_manifest(), {{"a.json", design("Första").dump()}});
  EXPECT_EQ(ok("template_list")[0]["name"], "Första");
  // The new title is two bytes longer than the old one ("Första" takes 7 in UTF-8, "Version B" 9),
  // so the size alone gives this change away.
  put(packs() / "brand" / "a.json", design("Version B").dump());
  EXPECT_EQ(ok("template_list")[0]["name"], "Version B");
  // The same size, another modification time.
  put(packs() / "brand" / "a.json", design("Version C").dump());
  // Two quick writes could end up with the same modification time, and the size is equal too.
  // Setting a clearly different time makes the change certain to be visible.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (packs() / "brand" / "a.json").c_str(), times, 0), 0);
  EXPECT_EQ(ok("template_list")[0]["name"], "Version C");
  // Three versions of one file have been listed, yet a single entry remains: a listing drops what
  // it did not use, so the cache cannot grow with every change.
  EXPECT_EQ(state().cache.size(), 1u) << "only what the last listing used is kept";
}

TEST(PackSentences, FollowTheLanguageOrReadTheSameInBoth) {
  using pixmora::language::Lang;
  // The language is passed in here, so the wording can be checked for both without depending on
  // the setting of the running application.
  EXPECT_EQ(tp::sentence(Msg::AlreadyInstalled, Lang::Sv),
            "Det här mallpaketet finns redan. Det befintliga paketet har inte ändrats.");
  EXPECT_EQ(tp::sentence(Msg::AlreadyInstalled, Lang::En),
            "This template pack already exists. The existing pack has not been changed.");
  EXPECT_EQ(tp::sentence(Msg::PackTooLarge, Lang::En), "The template pack is larger than 1 GB. Split it into several packs.");
  EXPECT_EQ(tp::sentence(Msg::BadFont, Lang::En), "The template pack contains an invalid font.");
  // These reasons have a single wording, the same for either language. Once one of them gets a
  // translation it has to leave this list, or the check fails.
  for (Msg swedish_only : {Msg::InvalidPack, Msg::BadTemplateNames, Msg::BadFontEntry, Msg::BadLicenceName, Msg::NoPages,
                           Msg::BadTemplate, Msg::PageWithoutId, Msg::DuplicatePageIds, Msg::NoStartPage,
                           Msg::BadLicenceText, Msg::BadClock, Msg::BadTemplateId, Msg::InvalidTemplate})
    EXPECT_EQ(tp::sentence(swedish_only, Lang::Sv), tp::sentence(swedish_only, Lang::En));
}

}  // namespace

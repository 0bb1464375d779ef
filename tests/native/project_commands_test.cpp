// The project commands through the dispatcher, without a window: saving and
// opening, the store, backups, cloud links, recovery drafts and the working document.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <span>

#include "harness.hpp"
#include "imaging/decode.hpp"
#include "imaging/encode.hpp"
#include "project/archive.hpp"
#include "project/held.hpp"
#include "project/store.hpp"
#include "project_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora;
using namespace pixmora::test;
using app::json;

// Sets access and modification time to the same moment, down to the nanosecond, so tests can build
// exact ties and differences of a single nanosecond. The ASSERT in here ends this helper, not the
// test that called it.
void set_mtime(const fs::path& p, std::int64_t sec, long nsec = 0) {
  timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Builds a one-page design whose text is known byte for byte, so tests can compare whole strings.
// `extra` is spliced in just before the closing brace and has to bring its own comma, as in
// `,"n":2`.
std::string doc_json(std::string_view id, std::string extra = "") {
  return R"({"v":2,"id":")" + std::string(id) +
         R"(","title":"T","kind":"social","pages":[{"id":"p1","name":"A","doc":{"w":1080,"h":1350},"canvas":"{}"}],"activePageId":"p1")" +
         extra + "}";
}

class ProjectCommands : public ::testing::Test {
 protected:
  // Members are built in the order they are declared: the environment has to be in place before
  // the app starts and before the paths below ask it for their roots. It is also destroyed last,
  // after the app.
  EnvGuard env;
  TestApp t;
  fs::path data = env.data() / "se.quarn.pixmora";
  fs::path projects = data / "projects";
  fs::path files = env.home() / "Designs";

  app::Outcome call(std::string_view name, json args = json::object()) { return t.invoke(name, std::move(args)); }
  // For calls that must succeed. A failed call is reported with its error key, but the test goes
  // on with a null value, so a later failure in the same test may just follow from this one.
  json ok(std::string_view name, json args = json::object()) {
    auto out = call(name, std::move(args));
    EXPECT_TRUE(out.is_ok()) << name << ": " << (out.is_ok() ? "" : out.error());
    return out.is_ok() ? out.value() : json();
  }
  // The counterpart of `ok`: returns the error key for comparison. If the call succeeds after all,
  // the answer is printed and the empty string returned, which matches none of the expected keys.
  std::string err(std::string_view name, json args = json::object()) {
    auto out = call(name, std::move(args));
    EXPECT_FALSE(out.is_ok()) << name << " answered " << (out.is_ok() ? out.value().dump() : "");
    return out.is_ok() ? "" : out.error();
  }
};

TEST_F(ProjectCommands, SaveOpenAndStamps) {
  std::string doc = design_with({data_url("png", 1)});
  fs::path path = files / "My design.pixmora";
  // The plain save answers null. A caller that wants a stamp for its next save has to use the
  // checked command, as below.
  EXPECT_EQ(ok("save_project", {{"json", doc}, {"path", path.string()}}), nullptr);
  EXPECT_EQ(ok("open_project", {{"path", path.string()}}), doc);
  EXPECT_EQ(err("open_project", {{"path", (files / "none.pixmora").string()}}), "err.fileMissing");
  // A file holding bare design text instead of an archive opens too, and its text comes back
  // unchanged.
  spit(files / "plain.pixmora", doc);
  EXPECT_EQ(ok("open_project", {{"path", (files / "plain.pixmora").string()}}), doc);
  // Asked for parts, the same design comes as bytes; a failure stays the same key.
  const app::Headers parts{{"x-pixmora-answer", "parts"}};
  auto raw = t.invoke("open_project", json{{"path", path.string()}}, parts);
  ASSERT_TRUE(raw.is_ok() && raw.is_raw());
  EXPECT_EQ(raw.bytes(), *project::read_project_parts(path));
  auto gone = t.invoke("open_project", json{{"path", (files / "none.pixmora").string()}}, parts);
  ASSERT_FALSE(gone.is_ok());
  EXPECT_EQ(gone.error(), "err.fileMissing");

  // A null `expectedStamp` switches the comparison off: the file already exists here and is still
  // overwritten. The answer is the stamp of the file just written, the same one
  // `project_file_stamp` reports, so the caller can pass it on to its next save.
  json stamp = ok("save_project_checked", {{"json", doc}, {"path", path.string()}, {"expectedStamp", nullptr}});
  EXPECT_EQ(stamp, ok("project_file_stamp", {{"path", path.string()}}));
  json next = ok("save_project_checked", {{"json", doc}, {"path", path.string()}, {"expectedStamp", stamp}});
  EXPECT_NE(next, stamp);  // new modification time
  // `stamp` went stale when the save above replaced the file, so reusing it stands for an editor
  // that missed someone else's change. The new text must not be written.
  EXPECT_EQ(err("save_project_checked", {{"json", "{}"}, {"path", path.string()}, {"expectedStamp", stamp}}),
            "projErr.changedOnDisk");
  // Expecting a stamp on a file that does not exist counts as a change on disk too, for the file
  // may have been deleted meanwhile. The refused save must not create it.
  EXPECT_EQ(err("save_project_checked", {{"json", "{}"}, {"path", (files / "new.pixmora").string()}, {"expectedStamp", "1:1"}}),
            "projErr.changedOnDisk");
  EXPECT_FALSE(fs::exists(files / "new.pixmora"));
  // No file means no stamp: the answer is null, not an error.
  EXPECT_EQ(ok("project_file_stamp", {{"path", (files / "none").string()}}), nullptr);
  // A NUL would name a different file at the system call.
  EXPECT_EQ(err("save_project", {{"json", doc}, {"path", path.string() + std::string("\0x", 2)}}), "projErr.write");
  // A relative path would depend on the process's working directory, so it is refused with the
  // same key as a failed write.
  EXPECT_EQ(err("save_project", {{"json", doc}, {"path", "relative.pixmora"}}), "projErr.write");
}

TEST_F(ProjectCommands, StoreIdsFollowTheIdRule) {
  // Each entry breaks the rule in its own way: a separator, a dot, nothing at all, 81 characters
  // where 80 is the limit, a space, and a letter outside ASCII.
  for (const std::string& id : std::vector<std::string>{"a/b", "a.b", "", std::string(81, 'x'), "sp ace", "ä"}) {
    EXPECT_EQ(err("save_project_local", {{"json", "{}"}, {"id", id}, {"preserveExisting", false}}), "projErr.invalid")
        << id;
    EXPECT_EQ(err("save_project_local_checked", {{"json", "{}"}, {"id", id}}), "projErr.invalid") << id;
    EXPECT_EQ(err("local_project_state", {{"id", id}}), "projErr.invalid") << id;
    EXPECT_EQ(err("retire_local_project", {{"id", id}}), "projErr.invalid") << id;
    EXPECT_EQ(err("backup_project_file", {{"path", "/x"}, {"id", id}}), "projErr.invalid") << id;
    EXPECT_EQ(err("recovery_write", {{"id", id}, {"json", "{}"}, {"meta", {{"savedAt", 1}}}}), "projErr.invalid") << id;
    EXPECT_EQ(err("recovery_read", {{"id", id}}), "projErr.invalid") << id;
    EXPECT_EQ(err("recovery_clear", {{"id", id}}), "projErr.invalid") << id;
    EXPECT_EQ(err("get_project_sync_state", {{"id", id}}), "projErr.invalid") << id;
    EXPECT_EQ(err("save_project_sync_state",
                  {{"id", id}, {"state", {{"workspaceId", "w"}, {"revision", 1}, {"updatedAt", "x"}}}}),
              "projErr.invalid")
        << id;
  }
  // None of the refused calls has even created the data folder, so the id is checked before
  // anything on disk is touched.
  EXPECT_FALSE(fs::exists(data));
  // 40 + 38 + 2 = 80 characters, exactly the limit, with capitals, digits, underscore and hyphen
  // all in use. The file name is the id with the extension added, nothing escaped or shortened.
  std::string longest = std::string(40, 'A') + std::string(38, '9') + "_-";
  json path = ok("save_project_local", {{"json", "{}"}, {"id", longest}, {"preserveExisting", false}});
  EXPECT_EQ(path, (projects / (longest + ".pixmora")).string());
  EXPECT_EQ(ok("app_projects_dir"), projects.string());
}

TEST_F(ProjectCommands, LocalSavesPreserveOnlyWhenAsked) {
  ok("save_project_local", {{"json", doc_json("d1")}, {"id", "d1"}, {"preserveExisting", true}});
  EXPECT_FALSE(fs::exists(projects / "recovery"));  // nothing to keep yet
  ok("save_project_local", {{"json", doc_json("d1", R"(,"n":2)")}, {"id", "d1"}, {"preserveExisting", true}});
  auto kept = names_in(projects / "recovery");
  ASSERT_EQ(kept.size(), 1u);
  // The copy holds what the file contained before the second save, and the file itself holds the
  // new text. Swapping the order of copying and writing would put the new text in both.
  EXPECT_EQ(*project::read_project(projects / "recovery" / *kept.begin(), true), doc_json("d1"));
  EXPECT_EQ(*project::read_project(projects / "d1.pixmora", true), doc_json("d1", R"(,"n":2)"));
  ok("save_project_local", {{"json", doc_json("d1")}, {"id", "d1"}});  // absent: no copy
  EXPECT_EQ(names_in(projects / "recovery").size(), 1u);

  // A null stamp saves without comparing, as it does for files outside the store. This command
  // answers with both the path and the stamp, since the caller knows only the id.
  json saved = ok("save_project_local_checked", {{"json", doc_json("d1")}, {"id", "d1"}, {"expectedStamp", nullptr}});
  EXPECT_EQ(saved["path"], (projects / "d1.pixmora").string());
  EXPECT_EQ(saved["stamp"], ok("project_file_stamp", {{"path", saved["path"]}}));
  // The whole file is compared, not just the parsed design, so a refused save that rewrote the
  // same content in another form would show up as well.
  std::string before = slurp(projects / "d1.pixmora");
  EXPECT_EQ(err("save_project_local_checked", {{"json", "{}"}, {"id", "d1"}, {"expectedStamp", "5:5"}}),
            "projErr.changedOnDisk");
  EXPECT_EQ(slurp(projects / "d1.pixmora"), before);
  EXPECT_EQ(names_in(projects / "recovery").size(), 1u);  // the checked save never preserves
}

// A parts body as the page sends it: `text` cut at each of the `sent` data
// URLs, which go as bytes beside it (each distinct one once).
struct Parts {
  json header;
  std::string tail;  // the pieces' bytes, then the images'
  // Puts the frame together: the header's length in bytes as decimal text, a newline, the header,
  // then the tail. A 12-byte header gives `12`, a newline, those 12 bytes and the tail. The length
  // is taken after dumping, so a test may change the header freely and the frame still fits.
  app::Bytes body() const {
    std::string text = header.dump();
    std::string all = std::to_string(text.size()) + "\n" + text + tail;
    return app::Bytes(all.begin(), all.end());
  }
};

// `held` names the sent images the page never received: their reference goes instead of their bytes.
Parts parts_of(std::string_view text, const std::vector<std::string>& sent, json args,
               const std::map<std::string, std::string>& held = {}) {
  // `pieces` holds the byte length of each stretch of text, `images` one entry per distinct image,
  // and `order` the image that follows each piece. For `aXbXc` with X sent, the pieces are 1, 1,
  // 1, the order is 0, 0, and there is one image.
  json pieces = json::array(), images = json::array(), order = json::array();
  std::string texts, bytes;
  // Holds the distinct URLs in order of first appearance. It grows together with `images`, so a
  // position in one is also the index in the other, which is what `order` stores.
  std::vector<std::string> seen;
  std::size_t from = 0;
  for (;;) {
    // Looks for the nearest of the sent URLs from `from` onwards. A URL that does not occur gives
    // npos, which is not less than npos, so `best` stays npos once none is left.
    std::size_t best = text.npos, which = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      auto at = text.find(sent[i], from);
      if (at < best) best = at, which = i;
    }
    // The piece is the text up to the next image, or the rest when there are no more. That last
    // piece is added before the loop ends, so there is always one piece more than there are
    // entries in `order`, even if it is empty.
    std::string_view piece = text.substr(from, best == text.npos ? text.npos : best - from);
    pieces.push_back(piece.size());
    texts += piece;
    if (best == text.npos) break;
    const std::string& url = sent[which];
    auto index = std::find(seen.begin(), seen.end(), url) - seen.begin();
    if (index == static_cast<long>(seen.size())) {
      seen.push_back(url);
      std::size_t comma = url.find(',');
      std::string image = *project::base64_decode(url.substr(comma + 1));
      if (auto ref = held.find(url); ref != held.end()) {
        images.push_back({{"held", ref->second}});
      } else {
        // The type sits between `data:` (5 characters) and `;base64` (7). For a PNG URL the comma
        // is at 21, and 21 - 5 - 7 = 9 characters give `image/png`. The size is that of the
        // decoded bytes, not of the base64 text.
        images.push_back({{"type", url.substr(5, comma - 5 - 7)}, {"size", image.size()}});
        bytes += image;
      }
    }
    // A repeated image adds only its index here; its entry and its bytes were added the first
    // time.
    order.push_back(index);
    from = best + url.size();
  }
  // All text pieces come first and all image bytes after them, each run without separators. The
  // lengths in the header are the only way to find the borders.
  return {{{"args", std::move(args)}, {"text", pieces}, {"images", images}, {"order", order}}, texts + bytes};
}

// Each design is saved twice, once as ordinary JSON arguments and once in parts, and the two files
// are compared byte for byte. This holds only while the archive writer gives the same bytes for
// the same design, so nothing such as the time of writing may enter the file.
TEST_F(ProjectCommands, DesignsSentInPartsWriteTheSameFileAsTheirText) {
  const app::Headers in_parts{{"x-pixmora-body", "parts"}};
  std::string big = data_url("jpeg", 1, 3000), other = data_url("png", 2), small = data_url("jpeg", 3, 100);
  std::string unknown = data_url("x-unknown", 4), long_type = data_url("vnd.a-very-long-subtype-name", 5);
  struct Case {
    const char* what;
    std::vector<std::string> sources;  // one page each
    // A source left out of this list stays in the text as its data URL, so one design can mix both
    // ways of sending.
    std::vector<std::string> sent;     // of these, the ones sent as bytes
  };
  const std::vector<Case> cases = {
      {"no images", {}, {}},
      {"a photo on two pages and one more", {big, other, big}, {big, other}},
      {"some sent, some inline as text, one both", {other, big, big, other}, {big}},
      {"too small to move out", {small}, {small}},
      {"types that stay inline", {unknown, long_type, big}, {unknown, long_type, big}},
  };
  fs::path path = files / "parts.pixmora", plain = files / "plain.pixmora";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string doc = design_with(c.sources);
    // The 9 skips `"title":"`, so the new words land in front of the T that is already there. They
    // hold characters of two and three bytes, which would shift every later piece if lengths were
    // counted in characters instead of bytes.
    doc.insert(doc.find("\"title\":\"T") + 9, "Höst ✓");
    ok("save_project_checked", {{"json", doc}, {"path", plain.string()}, {"expectedStamp", nullptr}});
    auto parts = parts_of(doc, c.sent, {{"path", path.string()}, {"expectedStamp", nullptr}});
    auto out = t.invoke("save_project_checked", parts.body(), in_parts);
    ASSERT_TRUE(out.is_ok()) << out.error();
    EXPECT_EQ(out.value(), ok("project_file_stamp", {{"path", path.string()}}));
    EXPECT_EQ(slurp(path), slurp(plain));
    EXPECT_EQ(*project::read_project(path, true), doc);

    // The same parts go to the local store, where an id takes the place of the path. The resulting
    // file must again equal the one saved from plain text.
    auto local = parts_of(doc, c.sent, {{"id", "d7"}, {"expectedStamp", nullptr}});
    auto saved = t.invoke("save_project_local_checked", local.body(), in_parts);
    ASSERT_TRUE(saved.is_ok()) << saved.error();
    EXPECT_EQ(saved.value()["path"], (projects / "d7.pixmora").string());
    EXPECT_EQ(slurp(projects / "d7.pixmora"), slurp(plain));
  }
  // The stamp still guards the file.
  auto stale = parts_of(design_with({big}), {big}, {{"path", path.string()}, {"expectedStamp", "1:1"}});
  // The frame itself is sound here, so the refusal comes from the stamp comparison, with the same
  // key a save from plain text gets.
  EXPECT_EQ(t.invoke("save_project_checked", stale.body(), in_parts).error(), "projErr.changedOnDisk");
}

// The answer of open_project asked for "held": header, text, the bytes of what is not held.
struct HeldOpen {
  json header;
  std::string text;
  std::map<std::string, std::string> sent;  // asset name -> bytes in the answer
  // The key under which the open design is held. It is empty when the answer has no such key,
  // which is how an open past the limit of the table shows.
  std::string design() const { return header.value("held", ""); }
  std::string ref(const std::string& name) const { return design() + "/" + name; }
};

// Opens a design with its large images held and takes the answer apart. The frame is like that of
// a parts body: header length, newline, header, then the text, whose length the header gives, then
// the asset bytes. Whoever calls this must release the design, or it keeps its place in the table.
HeldOpen held_open(TestApp& t, const fs::path& path) {
  auto raw = t.invoke("open_project", json{{"path", path.string()}}, app::Headers{{"x-pixmora-answer", "held"}});
  EXPECT_TRUE(raw.is_ok() && raw.is_raw());
  // An error carries no bytes to take apart. The failed expectation above has already marked the
  // test, so an empty result is enough.
  if (!raw.is_ok()) return {};
  std::string all(raw.bytes().begin(), raw.bytes().end());
  std::size_t line = all.find('\n');
  std::size_t n = std::stoul(all.substr(0, line));
  HeldOpen out{json::parse(all.substr(line + 1, n)), {}, {}};
  std::size_t at = line + 1 + n;
  out.text = all.substr(at, out.header["text"].get<std::size_t>());
  at += out.text.size();
  // Assets are listed in the order their bytes follow. A held one is listed without bytes, so `at`
  // must not move for it, or each later image would be cut at the wrong place.
  for (const auto& a : out.header["assets"]) {
    if (a.value("held", false)) continue;
    out.sent[a["name"]] = all.substr(at, a["size"].get<std::size_t>());
    at += a["size"].get<std::size_t>();
  }
  // Reaching the exact end shows that the header accounts for every byte, with none missing and
  // none left over.
  EXPECT_EQ(at, all.size());
  return out;
}

// Works out the name an image gets in the archive: the SHA-256 of its decoded bytes plus an
// extension. 11 characters of `data:image/` and 7 of `;base64` are cut away, so a PNG URL with its
// comma at 21 leaves 3, `png`. The subtype `jpeg` becomes `jpg`.
std::string asset_of(const std::string& url) {
  std::size_t comma = url.find(',');
  std::string bytes = *project::base64_decode(url.substr(comma + 1));
  std::string ext = url.substr(11, comma - 18) == "jpeg" ? "jpg" : url.substr(11, comma - 18);
  return project::sha256_hex(bytes) + "." + ext;
}

// A design opened with its large images left in its file: the page loads them
// by URL, a save names them and they come from the file the design was opened
// from, whatever became of it; the file written is the one the images sent
// inline would give.
TEST_F(ProjectCommands, HeldImagesComeFromTheOpenedFileWhereverItWent) {
  const app::Headers in_parts{{"x-pixmora-body", "parts"}};
  auto& held = project::held_designs();
  // The table belongs to the process and not to this fixture, so the test counts from the size it
  // finds instead of assuming zero.
  const std::size_t before = held.size();
  // The first two are large enough to be held and the third is not. The photo is used on two pages
  // to check that one held image can serve several places.
  std::string photo = data_url("jpeg", 1, 100'000), logo = data_url("png", 2, 70'000), small = data_url("jpeg", 3, 3000);
  std::string doc = design_with({photo, logo, small, photo});
  fs::path path = files / "Öppnad.pixmora", plain = files / "plain.pixmora";
  // `path` is the file that gets opened, overwritten, moved and deleted below. `plain` is left
  // alone after this save, and its bytes are what each later save has to reproduce.
  ok("save_project", {{"json", doc}, {"path", path.string()}});
  ok("save_project", {{"json", doc}, {"path", plain.string()}});
  const std::string expected = slurp(plain);

  HeldOpen opened = held_open(t, path);
  EXPECT_EQ(opened.design().size(), 32u);
  // The text arrives with references where the images were, the same text that reading the file
  // without inlining gives.
  EXPECT_EQ(opened.text, *project::read_project(path, false));
  EXPECT_EQ(opened.sent.size(), 1u) << "only the small image comes with the answer";
  EXPECT_TRUE(opened.sent.count(asset_of(small)));
  EXPECT_EQ(held.size(), before + 1);

  // Served as they were stored; anything else is not found.
  auto served = project::answer_held_request("/.held/" + opened.ref(asset_of(photo)), "GET");
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.type, "image/jpeg");
  EXPECT_EQ(served.bytes, *project::base64_decode(photo.substr(photo.find(',') + 1)));
  EXPECT_EQ(project::answer_held_request("/.held/" + opened.ref(asset_of(logo)), "GET").type, "image/png");
  // The small image does exist in the file, but it came with the answer and is not held, so asking
  // for it by name fails as well. The others are an altered name, a step up in the path, an
  // unknown design and a design without an image name.
  for (std::string bad : {opened.ref(asset_of(small)), opened.ref(asset_of(photo)) + "x", "../" + asset_of(photo),
                          std::string(32, '0') + "/" + asset_of(photo), opened.design()})
    EXPECT_EQ(project::answer_held_request("/.held/" + bad, "GET").status, 404) << bad;
  // An image that exists but is asked for with an unsupported method gets 405, not 404. GET reads
  // an image, and POST, used further down, lets a design go.
  EXPECT_EQ(project::answer_held_request("/.held/" + opened.ref(asset_of(photo)), "PUT").status, 405);

  // Maps each held image's data URL to its reference. The small image is not in it, so the saves
  // below send that one as bytes.
  const std::map<std::string, std::string> refs{{photo, opened.ref(asset_of(photo))}, {logo, opened.ref(asset_of(logo))}};
  // Each save names the images by the references from the first open, even after the file has been
  // replaced or removed, just as a page that stays open would.
  auto save_to = [&](const fs::path& target) {
    auto body = parts_of(doc, {photo, logo, small}, {{"path", target.string()}, {"expectedStamp", nullptr}}, refs).body();
    return t.invoke("save_project_checked", body, in_parts);
  };
  fs::path moved = files / "Flyttad.pixmora", copy = files / "Kopia.pixmora";
  struct Step {
    const char* what;
    std::function<void()> before;
    fs::path target;
  };
  // The steps build on each other and must stay in this order. The third renames the file away and
  // saves a copy; the fourth deletes both, so by then neither the opened path nor a file written
  // from it is left, and the images still have to be found.
  const std::vector<Step> steps = {
      {"saved over the file it came from", [] {}, path},
      {"saved over it again, the opened file now replaced", [] {}, path},
      {"saved as another file after its own was moved", [&] { fs::rename(path, moved); }, copy},
      {"saved after its file was deleted", [&] { fs::remove(moved); fs::remove(copy); }, path},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.before();
    auto out = save_to(step.target);
    ASSERT_TRUE(out.is_ok()) << out.error();
    EXPECT_EQ(slurp(step.target), expected);
  }
  // Here the small image is not among the sent ones, so it travels as a data URL inside the text.
  // With two images named by reference and one inline, the file is still the same.
  auto local = parts_of(doc, {photo, logo}, {{"id", "d9"}, {"expectedStamp", nullptr}}, refs);
  ASSERT_TRUE(t.invoke("save_project_local_checked", local.body(), in_parts).is_ok());
  EXPECT_EQ(slurp(projects / "d9.pixmora"), expected);

  // Two editors on one file hold it apart; one letting go leaves the other.
  HeldOpen second = held_open(t, path);
  ASSERT_NE(second.design(), opened.design());
  // The POST is how a page lets go of its design; it answers 204 with no content. From then on its
  // images are not found, though the file is still there and the second design still serves the
  // same photo.
  EXPECT_EQ(project::answer_held_request("/.held/" + opened.design(), "POST").status, 204);
  EXPECT_EQ(project::answer_held_request("/.held/" + opened.ref(asset_of(photo)), "GET").status, 404);
  EXPECT_EQ(project::answer_held_request("/.held/" + second.ref(asset_of(photo)), "GET").status, 200);
  // A save naming an image of a design let go is refused; the file stays.
  std::string kept = slurp(path);
  // `save_to` still uses the references of the first design, which has just been let go. The
  // fourth step removed `copy`, so its absence afterwards shows that the refused save created
  // nothing.
  EXPECT_EQ(save_to(copy).error(), "projErr.invalid");
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(slurp(path), kept);
  held.release(second.design());
  // One design was released by the POST and the other directly, so the table is back at the size
  // it had at the start.
  EXPECT_EQ(held.size(), before);
}

// A stored image damaged in its file is served as missing and saved as the
// text with the images inline keeps it: its reference, no entry.
TEST_F(ProjectCommands, ADamagedHeldImageKeepsItsReference) {
  const app::Headers in_parts{{"x-pixmora-body", "parts"}};
  std::string photo = data_url("jpeg", 4, 100'000), other = data_url("jpeg", 5, 90'000);
  std::string doc = design_with({photo, other});
  fs::path path = files / "Skadad.pixmora", target = files / "Sparad.pixmora", plain = files / "Som text.pixmora";
  ok("save_project", {{"json", doc}, {"path", path.string()}});
  std::string zip = slurp(path);
  std::string bytes = *project::base64_decode(photo.substr(photo.find(',') + 1));
  // Images lie uncompressed in the archive, so the first 64 bytes of the photo locate it in the
  // raw file. The XOR changes one byte a little further in; lengths and offsets stay the same, so
  // the archive still opens and just this image is bad.
  zip[zip.find(bytes.substr(0, 64)) + 100] ^= 0x55;
  spit(path, zip);

  HeldOpen opened = held_open(t, path);
  EXPECT_EQ(project::answer_held_request("/.held/" + opened.ref(asset_of(photo)), "GET").status, 404);
  const std::map<std::string, std::string> refs{{photo, opened.ref(asset_of(photo))}, {other, opened.ref(asset_of(other))}};
  auto body = parts_of(doc, {photo, other}, {{"path", target.string()}, {"expectedStamp", nullptr}}, refs).body();
  ASSERT_TRUE(t.invoke("save_project_checked", body, in_parts).is_ok());
  // The file to compare with comes from reading the damaged design with images inlined, where the
  // bad photo stays a reference, and saving that text. Saving by held references has to end in the
  // same bytes.
  ok("save_project", {{"json", *project::read_project(path, true)}, {"path", plain.string()}});
  EXPECT_EQ(slurp(target), slurp(plain));
  EXPECT_NE(project::read_project(target, true)->find("pxm-asset:" + asset_of(photo)), std::string::npos);
  project::held_designs().release(opened.design());
}

// A held JPEG asked for at a fraction of its size is decoded that small and
// sent as a JPEG of the same picture; other sizes, types and queries are not found.
TEST_F(ProjectCommands, HeldJpegsAreServedScaledDown) {
  // Red on the left, blue on the right, noisy so the file is large enough to stay held.
  imaging::Image picture{803, 601, std::vector<std::uint8_t>(std::size_t(803) * 601 * 4)};
  // The fixed seed gives the same picture on every run, so the encoded size and the measured
  // colours do not vary from one run to the next.
  std::mt19937 rng(7);
  for (std::uint32_t y = 0; y < picture.height; ++y)
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      std::uint8_t* px = &picture.rgba[(std::size_t(y) * picture.width + x) * 4];
      const bool left = x < picture.width / 2;
      // The remainder runs from 0 to 30, so the noise lies between -15 and 15. Channels then stay
      // between 30 - 15 = 15 and 220 + 15 = 235, and the cast to a byte does not wrap.
      const int noise = int(rng() % 31) - 15;
      px[0] = std::uint8_t((left ? 220 : 30) + noise);
      px[1] = std::uint8_t(90 + noise);
      px[2] = std::uint8_t((left ? 30 : 220) + noise);
      px[3] = 255;
    }
  auto encoded = imaging::encode_jpeg(picture, 90);
  ASSERT_TRUE(encoded);
  const std::string jpeg_bytes(encoded->begin(), encoded->end());
  // Checks the precondition of the whole test: a smaller file would come with the answer instead
  // of being held, and there would be nothing to serve.
  ASSERT_GE(jpeg_bytes.size(), project::kHeldMinBytes);
  std::string photo = "data:image/jpeg;base64," + b64(jpeg_bytes), noise = data_url("jpeg", 6, 90'000),
              logo = data_url("png", 7, 70'000);
  fs::path path = files / "Skalad.pixmora";
  ok("save_project", {{"json", design_with({photo, noise, logo})}, {"path", path.string()}});
  HeldOpen opened = held_open(t, path);
  const std::string at = "/.held/" + opened.ref(asset_of(photo));

  struct Scaled {
    const char* query;
    std::uint32_t width, height;  // each side N/8 of the stored one, rounded up
  };
  // The sides were chosen so that rounding shows. 803 / 8 = 100.375 gives 101 and 601 / 8 = 75.125
  // gives 76; at two eighths 200.75 and 150.25 give 201 and 151; at five, 501.875 and 375.625 give
  // 502 and 376. Rounding down would fail in each case.
  for (const auto& c : {Scaled{"eighths=1", 101, 76}, Scaled{"eighths=2", 201, 151}, Scaled{"eighths=5", 502, 376}}) {
    SCOPED_TRACE(c.query);
    auto served = project::answer_held_request(at, "GET", c.query);
    ASSERT_EQ(served.status, 200);
    EXPECT_EQ(served.type, "image/jpeg");
    auto image = imaging::decode_builtin_only(
        std::span(reinterpret_cast<const std::uint8_t*>(served.bytes.data()), served.bytes.size()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    // The whole picture, not a corner of it: red on the left quarter, blue on the right one.
    auto mean = [&](std::uint32_t x0, std::uint32_t x1, int channel) {
      double sum = 0;
      for (std::uint32_t y = 0; y < image->height; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) sum += image->rgba[(std::size_t(y) * image->width + x) * 4 + channel];
      return sum / (double(x1 - x0) * image->height);
    };
    // The outer quarters keep clear of the border in the middle, where scaling mixes red and blue.
    // The tolerance of 12 leaves room for the losses of encoding as JPEG twice.
    const std::uint32_t q = image->width / 4;
    EXPECT_NEAR(mean(0, q, 0), 220, 12);
    EXPECT_NEAR(mean(0, q, 2), 30, 12);
    EXPECT_NEAR(mean(image->width - q, image->width, 0), 30, 12);
    EXPECT_NEAR(mean(image->width - q, image->width, 2), 220, 12);
  }
  // Eight eighths must not pass through the decoder and encoder, which would cost quality: the
  // bytes are the very ones that were stored.
  EXPECT_EQ(project::answer_held_request(at, "GET", "eighths=8").bytes, jpeg_bytes) << "the whole size is the stored file";
  // The value has to be a single digit from 1 to 8 with nothing after it. `12` is a number but out
  // of range, and `2&x=1` starts well but has more behind it. None of these falls back to the full
  // image.
  for (const char* bad : {"eighths=0", "eighths=9", "eighths=", "eighths=2&x=1", "eighths=12", "size=2", "x"})
    EXPECT_EQ(project::answer_held_request(at, "GET", bad).status, 404) << bad;
  // Only a JPEG that decodes is scaled; served whole, both stay as they are.
  for (const auto& other : {noise, logo}) {
    const std::string there = "/.held/" + opened.ref(asset_of(other));
    // A scaled request that cannot be met is answered as not found instead of with the full image,
    // so the page can tell the two apart and ask again without a query.
    EXPECT_EQ(project::answer_held_request(there, "GET", "eighths=2").status, 404);
    EXPECT_EQ(project::answer_held_request(there, "GET").status, 200);
  }
  project::held_designs().release(opened.design());
}

// Past its limit the table holds no more designs: their images come with the answer.
TEST_F(ProjectCommands, OpensPastTheHeldLimitCarryTheirImages) {
  std::string photo = data_url("jpeg", 6, 100'000);
  fs::path path = files / "Många.pixmora";
  ok("save_project", {{"json", design_with({photo})}, {"path", path.string()}});
  // Collects the keys while the table fills up. They have to be released afterwards, for the table
  // is shared by the process and a full one would change how later opens in it behave.
  std::vector<std::string> designs;
  while (project::held_designs().has_room()) designs.push_back(held_open(t, path).design());
  HeldOpen full = held_open(t, path);
  // Opening still succeeds when there is no room. The header simply has no design key, and the
  // large photo comes as bytes, as a small image would.
  EXPECT_FALSE(full.header.contains("held"));
  EXPECT_EQ(full.sent.size(), 1u);
  for (const auto& d : designs) project::held_designs().release(d);
  // Releasing makes room again, so the same file opened once more is held and sends no image
  // bytes.
  HeldOpen again = held_open(t, path);
  EXPECT_EQ(again.sent.size(), 0u);
  project::held_designs().release(again.design());
}

TEST_F(ProjectCommands, PartsThatDoNotAddUpAreRefusedAndTheFileStays) {
  const app::Headers in_parts{{"x-pixmora-body", "parts"}};
  std::string big = data_url("jpeg", 1, 3000);
  fs::path path = files / "kept.pixmora";
  ok("save_project", {{"json", doc_json("d1")}, {"path", path.string()}});
  std::string before = slurp(path);
  // One image between two pieces of text, so `text` has two entries and `order` and `images` one
  // each. The cases below rely on this shape when they change an entry by its index.
  const Parts good = parts_of(design_with({big}), {big}, {{"path", path.string()}});
  struct Case {
    const char* what;
    std::function<void(Parts&)> spoil;
  };
  // Each case breaks one rule of the frame. 1 << 20 = 1,048,576 bytes is far beyond this body;
  // index 1 has no image when there is one at index 0; a second entry in `order` would need a
  // third piece; and the byte 0xff does not occur in UTF-8.
  const std::vector<Case> cases = {
      {"a piece longer than the body", [](Parts& p) { p.header["text"][1] = 1 << 20; }},
      {"bytes left over", [](Parts& p) { p.tail += "x"; }},
      {"an image that is not listed", [](Parts& p) { p.header["order"][0] = 1; }},
      {"pieces and images that do not alternate", [](Parts& p) { p.header["order"].push_back(0); }},
      {"a type that is no image type", [](Parts& p) { p.header["images"][0]["type"] = "image/jp\"eg"; }},
      {"a type in capitals", [](Parts& p) { p.header["images"][0]["type"] = "image/JPEG"; }},
      {"a negative size", [](Parts& p) { p.header["images"][0]["size"] = -1; }},
      {"text that is not UTF-8", [](Parts& p) { p.tail[2] = static_cast<char>(0xff); }},
      {"no layout", [](Parts& p) { p.header.erase("text"); }},
      {"a held image named badly", [](Parts& p) { p.header["images"][0] = {{"held", "../x"}}; }},
      {"a held image with bytes too", [](Parts& p) { p.header["images"][0]["held"] = std::string(32, 'a') + "/x"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for every case, so that one fault is tested at a time and none carries over
    // into the next.
    Parts spoilt = good;
    c.spoil(spoilt);
    EXPECT_EQ(t.invoke("save_project_checked", spoilt.body(), in_parts).error(), "projErr.invalid");
    EXPECT_EQ(slurp(path), before);
  }
  // The arguments are bound from the header as any call's are.
  Parts no_path = good;
  // The frame is intact and just an argument is missing, so the error is the dispatcher's message
  // naming the key and not `projErr.invalid`.
  no_path.header["args"].erase("path");
  EXPECT_NE(t.invoke("save_project_checked", no_path.body(), in_parts).error().find("missing required key path"),
            std::string::npos);
  Parts no_args = good;
  no_args.header.erase("args");
  EXPECT_NE(t.invoke("save_project_checked", no_args.body(), in_parts).error().find("no readable header"),
            std::string::npos);
  // Announces a header of 12 bytes but brings 8, and those are not complete JSON either, so no
  // header can be read from it.
  std::string garbage = "12\n{\"args\":";
  EXPECT_NE(t.invoke("save_project_checked", app::Bytes(garbage.begin(), garbage.end()), in_parts).error().find("no readable header"),
            std::string::npos);
  // Without the header, or to a command that takes no parts, bytes are no arguments.
  EXPECT_NE(t.invoke("save_project_checked", good.body()).error().find("found raw bytes"), std::string::npos);
  // `save_project` takes its arguments as JSON and has no parts form, so the request header alone
  // does not make it accept such a body.
  EXPECT_NE(t.invoke("save_project", good.body(), in_parts).error().find("found raw bytes"), std::string::npos);
  EXPECT_EQ(slurp(path), before);
}

TEST_F(ProjectCommands, BackupsKeepTheFiveNewest) {
  fs::path file = files / "a.pixmora";
  // The file does not exist yet. That is not an error: there is nothing to back up, the answer is
  // null and no folder is made.
  EXPECT_EQ(ok("backup_project_file", {{"path", file.string()}, {"id", "dr1"}}), nullptr);
  EXPECT_FALSE(fs::exists(data / "backups"));
  // A foreign file in the backup folder. It must neither count towards the five nor be removed
  // when old backups are.
  spit(data / "backups" / "dr1" / "notes.txt", "keep");
  for (int i = 0; i < 6; ++i) {
    spit(file, "version " + std::to_string(i));
    ok("backup_project_file", {{"path", file.string()}, {"id", "dr1"}});
    // The pause keeps two backups from falling within the same millisecond, so that their order by
    // age is clear when the oldest is dropped.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  auto names = names_in(data / "backups" / "dr1");
  // Five backups and the foreign file. Six versions were backed up, so the first, `version 0`, has
  // been dropped.
  EXPECT_EQ(names.size(), 6u);
  EXPECT_TRUE(names.count("notes.txt"));
  std::vector<std::string> contents;
  for (const auto& n : names)
    if (n != "notes.txt") {
      EXPECT_EQ(n.size(), 15 + 1 + n.substr(16).size());
      EXPECT_TRUE(n.ends_with(".pixmora")) << n;
      contents.push_back(slurp(data / "backups" / "dr1" / n));
    }
  // The names come from a sorted set, so finding the versions in rising order also shows that
  // backup names sort by age.
  EXPECT_EQ(contents, (std::vector<std::string>{"version 1", "version 2", "version 3", "version 4", "version 5"}));
}

TEST_F(ProjectCommands, ListingFiltersAndOrdersStoredDesigns) {
  EXPECT_EQ(ok("list_local_projects"), json::array());
  // Writes the archive directly and so gets files into the store that the save commands would
  // refuse. The half second added to each time shows later that times are reported in
  // milliseconds.
  auto store = [&](const std::string& file, const std::string& text, std::int64_t mtime) {
    ASSERT_TRUE(project::write_archive(text, projects / file));
    set_mtime(projects / file, mtime, 500'000'000);
  };
  // No title, no kind, a fractional width and a negative height: the listing has to fill these in,
  // and both sides come out as 1080.
  store("old.pixmora", R"({"id":"old","pages":[{"doc":{"w":1080.5,"h":-1}}],"reel":{}})", 1000);
  // The file is called `x` but the design inside says `y`. The listing takes the id, and with it
  // the cloud link `y.sync.json`, from the document, while the path is that of the real file.
  store("x.pixmora", R"({"id":"y","title":"","kind":"document","pages":[{"doc":{"w":800,"h":600}},{}]})", 3000);
  store("tie1.pixmora", R"({"id":"tie1","title":"Tie","pages":[{}]})", 2000);
  store("tie2.pixmora", R"({"id":"tie2","title":"Tie","pages":[{}]})", 2000);
  // The entries from here on must not appear. Most carry the newest time, 4000, so any that
  // slipped through the filter would also push the expected ones out of place at the top.
  store("upper.PIXMORA", R"({"id":"upper","pages":[{}]})", 4000);
  store("bak.pixmora.bak", R"({"id":"bak","pages":[{}]})", 4000);
  store("space.pixmora", R"({"id":"has space","pages":[{}]})", 4000);
  store("long.pixmora", R"({"id":")" + std::string(81, 'a') + R"(","pages":[{}]})", 4000);
  store("nopages.pixmora", R"({"id":"nopages","pages":[]})", 4000);
  store("nojson.pixmora", R"({"id":)", 4000);
  spit(projects / "broken.pixmora", "not a zip");
  spit(projects / "y.sync.json", R"({"workspaceId":"w","revision":2,"updatedAt":"t"})");
  spit(projects / "old.sync.json", R"({"workspaceId":"w","revision":2})");  // malformed: cloud null

  json list = ok("list_local_projects");
  ASSERT_EQ(list.size(), 4u) << list.dump();
  EXPECT_EQ(list[0]["id"], "y");
  EXPECT_EQ(list[0]["title"], "");
  EXPECT_EQ(list[0]["kind"], "document");
  EXPECT_EQ(list[0]["pageCount"], 2);
  EXPECT_EQ(list[0]["width"], 800);
  EXPECT_EQ(list[0]["height"], 600);
  EXPECT_EQ(list[0]["path"], (projects / "x.pixmora").string());
  // 3000 seconds and 500,000,000 nanoseconds make 3,000,500 milliseconds. A listing that dropped
  // the fraction would give 3,000,000.
  EXPECT_EQ(list[0]["updatedAt"], 3000500);
  EXPECT_EQ(list[0]["cloud"], json({{"workspaceId", "w"}, {"revision", 2}, {"updatedAt", "t"}}));
  EXPECT_EQ(list[0]["reel"], false);
  // Equal times keep the folder's order, whatever it is.
  EXPECT_EQ(list[1]["title"], "Tie");
  EXPECT_EQ(list[2]["title"], "Tie");
  EXPECT_EQ(list[3]["id"], "old");
  // A missing title is replaced by the untitled text, whereas an empty one, as in the first entry,
  // is kept as it is.
  EXPECT_EQ(list[3]["title"], project::untitled_design());
  EXPECT_EQ(list[3]["kind"], "image");
  EXPECT_EQ(list[3]["width"], 1080);
  EXPECT_EQ(list[3]["height"], 1080);
  EXPECT_EQ(list[3]["cloud"], nullptr);
  EXPECT_EQ(list[3]["reel"], true);
}

// A small archive that inflates to 100 MiB of "[" once cost the listing
// gigabytes and, twenty at once, the process. The lists now read only the
// members they show: measured in a child process, the listing's peak stays
// near what the process already had.
TEST_F(ProjectCommands, CraftedArchivesInTheFoldersCannotTakeTheListsDown) {
  {
    // The block ends the life of this 100 MiB string before the memory baseline is taken. If it
    // were still alive then, it would raise the limit the child is measured against.
    std::string nested(100u << 20, '[');
    ASSERT_TRUE(project::write_archive(nested, projects / "bomb0.pixmora"));
  }
  fs::create_directories(data / "drafts");
  for (int i = 0; i < 20; ++i) {
    const std::string file = "bomb" + std::to_string(i) + ".pixmora";
    if (i) fs::copy_file(projects / "bomb0.pixmora", projects / file);
    fs::copy_file(projects / "bomb0.pixmora", data / "drafts" / file);
  }
  // Also as the lone member a design needs, deep inside a real-looking one.
  ASSERT_TRUE(project::write_archive(R"({"id":"deep","pages":[{"doc":)" + std::string(1 << 20, '[') + "}]}",
                                     projects / "deep.pixmora"));
  // Makes sure the file really is tiny on disk, below 204,800 bytes for 104,857,600 bytes of
  // content, so that its file size gives no warning of what it inflates to.
  EXPECT_LT(fs::file_size(projects / "bomb0.pixmora"), 200u << 10);
  // One sound design and one sound draft among the crafted ones. Without them, a listing that gave
  // up early and returned nothing could not be told from one that worked.
  ok("save_project_local", {{"json", doc_json("fine")}, {"id", "fine"}, {"preserveExisting", false}});
  ok("recovery_write", {{"id", "fine"}, {"json", doc_json("fine")}, {"meta", {{"savedAt", 5}}}});

  // Reads the resident memory of this process in KiB from Linux's `/proc`. The number parser skips
  // the leading blanks and stops at the unit behind the number.
  auto resident_kib = [] {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return 0L;
  };
  const long before = resident_kib();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child runs both lists and sends the answers back on the pipe, separated by a newline,
  // which a compact JSON dump does not contain. It leaves through `_exit`, so no destructors run
  // and it does not clean up the folders the parent still uses.
  if (child == 0) {
    ::close(fds[0]);
    TestApp app;
    auto projects_list = app.invoke("list_local_projects");
    auto drafts_list = app.invoke("recovery_list");
    std::string answer = projects_list.is_ok() && drafts_list.is_ok()
                             ? projects_list.value().dump() + "\n" + drafts_list.value().dump()
                             : std::string("failed");
    (void)!::write(fds[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string answer;
  char buf[4096];
  // Reads until the child's end closes, which works because the parent has closed its own write
  // end first. It happens before waiting: a child blocked on a full pipe would not exit, and the
  // two would wait for each other.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  struct rusage usage {};
  // `wait4` returns the resource use of this one child, and with it its peak memory, which Linux
  // gives in KiB like the baseline.
  ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the lists took the process down";
  auto nl = answer.find('\n');
  ASSERT_NE(nl, std::string::npos) << answer;
  json listed = json::parse(answer.substr(0, nl));
  json drafts = json::parse(answer.substr(nl + 1));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], "fine");
  ASSERT_EQ(drafts.size(), 1u);
  EXPECT_EQ(drafts[0]["id"], "fine");
  // 96 << 10 = 98,304 KiB is 96 MiB, less than the 100 MiB a single crafted document inflates to.
  // Inflating even one of them in full would break the limit.
  EXPECT_LT(usage.ru_maxrss, before + (96 << 10)) << "peak KiB of the child";
}

TEST_F(ProjectCommands, StateTellsUnsyncedWorkAndRetiringKeepsACopy) {
  // An unknown id is not an error: path, stamp and link are null, and there is no work that could
  // be unsynced.
  EXPECT_EQ(ok("local_project_state", {{"id", "p1"}}),
            json({{"path", nullptr}, {"stamp", nullptr}, {"unsynced", false}, {"cloud", nullptr}}));
  ok("save_project_local", {{"json", doc_json("p1")}, {"id", "p1"}, {"preserveExisting", false}});
  json state = ok("local_project_state", {{"id", "p1"}});
  EXPECT_EQ(state["path"], (projects / "p1.pixmora").string());
  EXPECT_EQ(state["stamp"], ok("project_file_stamp", {{"path", state["path"]}}));
  EXPECT_EQ(state["unsynced"], true);  // no link yet
  EXPECT_EQ(state["cloud"], nullptr);

  ok("save_project_sync_state", {{"id", "p1"}, {"state", {{"workspaceId", "w1"}, {"revision", 3}, {"updatedAt", "x"}}}});
  struct Case {
    std::int64_t project, link;
    long project_ns, link_ns;
    bool unsynced;
  };
  // Work counts as unsynced when the design file is strictly newer than its link file. Equal times
  // mean in step, and the nanoseconds decide when the seconds are equal: 100.000000002 against
  // 100.000000001 is unsynced, the other way round it is not.
  for (auto c : {Case{100, 100, 0, 0, false}, Case{100, 101, 0, 0, false}, Case{101, 100, 0, 0, true},
                 Case{100, 100, 2, 1, true}, Case{100, 100, 1, 2, false}}) {
    set_mtime(projects / "p1.pixmora", c.project, c.project_ns);
    set_mtime(projects / "p1.sync.json", c.link, c.link_ns);
    json s = ok("local_project_state", {{"id", "p1"}});
    EXPECT_EQ(s["unsynced"], c.unsynced) << c.project << "." << c.project_ns << " vs " << c.link << "." << c.link_ns;
    EXPECT_EQ(s["cloud"], json({{"workspaceId", "w1"}, {"revision", 3}, {"updatedAt", "x"}}));
  }

  // Retiring a design that is not there succeeds with null, so repeating the call does no harm.
  EXPECT_EQ(ok("retire_local_project", {{"id", "gone"}}), nullptr);
  EXPECT_EQ(ok("retire_local_project", {{"id", "p1"}}), nullptr);
  EXPECT_FALSE(fs::exists(projects / "p1.pixmora"));
  // Only the design leaves its place, with a copy kept in the recovery folder. The link file
  // stays.
  EXPECT_TRUE(fs::exists(projects / "p1.sync.json"));
  auto kept = names_in(projects / "recovery");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(*project::read_project(projects / "recovery" / *kept.begin(), true), doc_json("p1"));
}

TEST_F(ProjectCommands, CloudLinkFilesAreExact) {
  EXPECT_EQ(ok("get_project_sync_state", {{"id", "p1"}}), nullptr);
  // The keys are given in another order on purpose. The file is written with a fixed order and no
  // spaces, whatever order the caller used.
  ok("save_project_sync_state",
     {{"id", "p1"}, {"state", {{"updatedAt", "2024-05-01T10:00:00Z"}, {"revision", 3}, {"workspaceId", "w1"}}}});
  EXPECT_EQ(slurp(projects / "p1.sync.json"), R"({"workspaceId":"w1","revision":3,"updatedAt":"2024-05-01T10:00:00Z"})");
  EXPECT_EQ(ok("get_project_sync_state", {{"id", "p1"}}),
            json({{"workspaceId", "w1"}, {"revision", 3}, {"updatedAt", "2024-05-01T10:00:00Z"}}));
  // Nothing but the link file is in the folder, so writing it leaves no temporary file behind.
  EXPECT_EQ(names_in(projects), std::set<std::string>{"p1.sync.json"});

  // All three have the right shape but values that are not allowed: the revision has to be at
  // least 1, and a workspace id of blanks counts as empty.
  for (json state : {json{{"workspaceId", "w"}, {"revision", 0}, {"updatedAt", "x"}},
                     json{{"workspaceId", "w"}, {"revision", -5}, {"updatedAt", "x"}},
                     json{{"workspaceId", "   "}, {"revision", 1}, {"updatedAt", "x"}}}) {
    EXPECT_EQ(err("save_project_sync_state", {{"id", "p2"}, {"state", state}}), "projErr.invalid") << state;
  }
  // A record of the wrong shape is the dispatcher's argument error.
  std::string shape = err("save_project_sync_state", {{"id", "p2"}, {"state", {{"workspaceId", "w"}, {"revision", 1}}}});
  EXPECT_TRUE(shape.starts_with("invalid args `state`")) << shape;
  EXPECT_FALSE(fs::exists(projects / "p2.sync.json"));

  // Unknown extra fields are ignored when reading. A missing field or text that is not JSON is a
  // read error, while a revision of 0 can be read but breaks the value rule and gives the other
  // key.
  spit(projects / "extra.sync.json", R"({"workspaceId":"w","revision":1,"updatedAt":"t","more":1})");
  spit(projects / "noat.sync.json", R"({"workspaceId":"w","revision":1})");
  spit(projects / "zero.sync.json", R"({"workspaceId":"w","revision":0,"updatedAt":"t"})");
  spit(projects / "text.sync.json", "nonsense");
  EXPECT_EQ(ok("get_project_sync_state", {{"id", "extra"}})["revision"], 1);
  EXPECT_EQ(err("get_project_sync_state", {{"id", "noat"}}), "projErr.read");
  EXPECT_EQ(err("get_project_sync_state", {{"id", "text"}}), "projErr.read");
  EXPECT_EQ(err("get_project_sync_state", {{"id", "zero"}}), "projErr.invalid");
}

TEST_F(ProjectCommands, RecoveryDraftsListNewestFirstWithLegacyLast) {
  EXPECT_EQ(ok("recovery_list"), json::array());
  // This id stands for the old autosave file, so a draft cannot be written under it although it
  // fits the id rule.
  EXPECT_EQ(err("recovery_write", {{"id", "legacy-autosave"}, {"json", "{}"}, {"meta", {{"savedAt", 1}}}}),
            "projErr.invalid");
  std::string meta_err = err("recovery_write", {{"id", "d"}, {"json", "{}"}, {"meta", {{"reason", "x"}}}});
  EXPECT_TRUE(meta_err.starts_with("invalid args `meta`")) << meta_err;

  // The active page is the second one, so the draft's size must be taken from it: the height is
  // 1920 and not the first page's 1350.
  std::string two_pages =
      R"({"title":"Two","activePageId":"b","pages":[{"id":"a","doc":{"w":1080,"h":1350}},{"id":"b","doc":{"w":1080,"h":1920}}]})";
  // The active page id matches no page. The size then comes from the first page, which gives a
  // height of 1350.
  std::string unmatched =
      R"({"activePageId":"zz","pages":[{"id":"a","doc":{"w":1080,"h":1350}},{"id":"b","doc":{"w":1080,"h":1920}}]})";
  ok("recovery_write", {{"id", "d1000"}, {"json", two_pages}, {"meta", {{"savedAt", 1000}}}});
  ok("recovery_write", {{"id", "d3000"}, {"json", unmatched},
                        {"meta", {{"savedAt", 3000}, {"projectPath", "/p.pixmora"}, {"baseStamp", "1:2"}, {"reason", "changedOnDisk"}}}});
  // An id of exactly 80 characters, the longest allowed, on a document without pages. Its size
  // stands at the top level, and it counts as one page.
  ok("recovery_write", {{"id", std::string(80, 'd')}, {"json", R"({"doc":{"w":640,"h":480}})"}, {"meta", {{"savedAt", 2000}}}});
  EXPECT_EQ(err("recovery_write", {{"id", std::string(81, 'd')}, {"json", "{}"}, {"meta", {{"savedAt", 1}}}}),
            "projErr.invalid");
  EXPECT_EQ(entry_names(data / "drafts" / "d1000.pixmora"), (std::vector<std::string>{"document.json", "recovery.json"}));
  EXPECT_EQ(*project::read_entry(*project::Archive::from_memory(slurp(data / "drafts" / "d3000.pixmora")), "recovery.json"),
            R"({"savedAt":3000,"projectPath":"/p.pixmora","baseStamp":"1:2","reason":"changedOnDisk"})");
  // No metadata entry: listed with savedAt 0 and nulls, after every draft with a time.
  ASSERT_TRUE(project::write_archive(R"({"title":"Bare"})", data / "drafts" / "bare.pixmora"));
  // Not listed: a stem with a space, an upper-case extension, a document that is not JSON.
  ASSERT_TRUE(project::write_archive("{}", data / "drafts" / "with space.pixmora"));
  ASSERT_TRUE(project::write_archive("{}", data / "drafts" / "upper.PIXMORA"));
  ASSERT_TRUE(project::write_archive("{", data / "drafts" / "badjson.pixmora"));
  // The old autosave is bare JSON in the cache folder, not an archive, and carries its save time
  // inside the document. That time, 5000, is the latest of all, which shows that its last place is
  // a rule and not a result of sorting.
  spit(env.root() / "cache" / "se.quarn.pixmora" / "autosave" / "document.json",
       R"({"title":"Legacy","savedAt":5000,"projectPath":"/old.pixmora","doc":{"w":1080,"h":1080},"canvas":"{}"})");

  json list = ok("recovery_list");
  ASSERT_EQ(list.size(), 5u) << list.dump();
  std::vector<std::string> ids;
  for (const auto& e : list) ids.push_back(e["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"d3000", std::string(80, 'd'), "d1000", "bare", "legacy-autosave"}));
  EXPECT_EQ(list[0], json({{"id", "d3000"}, {"title", project::untitled_design()}, {"savedAt", 3000}, {"docW", 1080},
                           {"docH", 1350}, {"pageCount", 2}, {"projectPath", "/p.pixmora"}, {"baseStamp", "1:2"},
                           {"reason", "changedOnDisk"}, {"legacy", false}}));
  EXPECT_EQ(list[1]["docW"], 640);
  EXPECT_EQ(list[1]["pageCount"], 1);
  EXPECT_EQ(list[2]["title"], "Two");
  EXPECT_EQ(list[2]["docH"], 1920);
  EXPECT_EQ(list[3]["savedAt"], 0);
  EXPECT_EQ(list[3]["reason"], nullptr);
  EXPECT_EQ(list[4], json({{"id", "legacy-autosave"}, {"title", "Legacy"}, {"savedAt", 5000}, {"docW", 1080},
                           {"docH", 1080}, {"pageCount", 1}, {"projectPath", "/old.pixmora"}, {"baseStamp", nullptr},
                           {"reason", nullptr}, {"legacy", true}}));
}

TEST_F(ProjectCommands, RecoveryReadAndClear) {
  std::string doc = design_with({data_url("png", 4)});
  ok("recovery_write", {{"id", "d1"}, {"json", doc}, {"meta", {{"savedAt", 1}, {"reason", "writeFailed"}}}});
  // The image entries of the design come before it: the metadata is the last entry of a draft.
  EXPECT_EQ(entry_names(data / "drafts" / "d1.pixmora").back(), "recovery.json");
  EXPECT_EQ(ok("recovery_read", {{"id", "d1"}}), doc);
  EXPECT_EQ(err("recovery_read", {{"id", "none"}}), "err.fileMissing");
  // With no old autosave on disk, reading this id gives the read error, not the missing-file key
  // an ordinary draft gives.
  EXPECT_EQ(err("recovery_read", {{"id", "legacy-autosave"}}), "projErr.read");
  fs::path legacy = env.root() / "cache" / "se.quarn.pixmora" / "autosave" / "document.json";
  // The old file is handed back as it is. Text that looks like an image reference is not resolved,
  // for there is no archive around it to look in.
  spit(legacy, R"({"savedAt":1,"x":"pxm-asset:1"})");
  EXPECT_EQ(ok("recovery_read", {{"id", "legacy-autosave"}}), R"({"savedAt":1,"x":"pxm-asset:1"})");

  EXPECT_EQ(ok("recovery_clear", {{"id", "d1"}}), nullptr);
  EXPECT_FALSE(fs::exists(data / "drafts" / "d1.pixmora"));
  // Clearing a draft that is already gone succeeds, so a caller need not check first.
  EXPECT_EQ(ok("recovery_clear", {{"id", "d1"}}), nullptr);
  EXPECT_EQ(ok("recovery_clear", {{"id", "legacy-autosave"}}), nullptr);
  EXPECT_FALSE(fs::exists(legacy));
}

TEST_F(ProjectCommands, WorkingDocumentAndItsSetAsideFiles) {
  fs::path work = data / "work";
  // With nothing saved, reading and setting aside both answer null, and neither creates the
  // folder.
  EXPECT_EQ(ok("work_doc_read"), nullptr);
  EXPECT_EQ(ok("work_doc_set_aside"), nullptr);
  EXPECT_FALSE(fs::exists(work));
  std::string snapshot = R"({"v":1,"images":[")" + data_url("jpeg", 5) + R"("]})";
  ok("work_doc_write", {{"json", snapshot}});
  EXPECT_EQ(entry_names(work / "current.quarnwork")[0], "document.linked.json");
  EXPECT_EQ(ok("work_doc_read"), snapshot);

  // The clock is read before and after, so the time in the new file's name can be checked to lie
  // between the two without assuming how long the call took.
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  ok("work_doc_set_aside");
  auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch()).count();
  auto names = names_in(work);
  ASSERT_EQ(names.size(), 1u);
  std::string name = *names.begin();
  ASSERT_TRUE(name.starts_with("current.quarnwork.oläsbar-")) << name;
  // The prefix is measured in bytes, in which the `ä` counts as two, so the cut lands on the first
  // digit.
  auto ms = std::stoll(name.substr(std::string("current.quarnwork.oläsbar-").size()));
  EXPECT_GE(ms, before);
  EXPECT_LE(ms, after);
  EXPECT_EQ(ok("work_doc_read"), nullptr);

  // Every millisecond the next set-aside can fall on is taken: none is replaced.
  ok("work_doc_write", {{"json", "{\"second\":1}"}});
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch()).count();
  // Takes the 3000 names from now on, one per millisecond. The set-aside therefore meets a taken
  // name as long as it runs within three seconds of `now`, the time spent writing these files
  // included.
  for (auto t = now; t < now + 3000; ++t) spit(work / ("current.quarnwork.oläsbar-" + std::to_string(t)), "earlier");
  ok("work_doc_set_aside");
  std::size_t earlier = 0, moved = 0;
  for (const auto& n : names_in(work)) {
    std::string content = slurp(work / n);
    if (content == "earlier") ++earlier;
    else if (*project::read_project(work / n, true) == "{\"second\":1}") {
      // The name was taken, so the file got `-2` added instead of replacing the earlier one. All
      // 3000 earlier files must still have their content.
      ++moved;
      EXPECT_TRUE(n.ends_with("-2")) << n;
    }
  }
  EXPECT_EQ(earlier, 3000u);
  EXPECT_EQ(moved, 1u);

  // A working document that is there but unreadable is an error, unlike a missing one, which gives
  // null. The caller can thus tell damage from a first start.
  spit(work / "current.quarnwork", "garbage");
  EXPECT_EQ(err("work_doc_read"), "projErr.read");
}

}  // namespace

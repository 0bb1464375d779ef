// User templates through the page's commands: the folder, summaries, saving,
// reading and deleting, and the lane that keeps the commands in order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <thread>

#include "harness.hpp"
#include "project/file_io.hpp"
#include "project_fixtures.hpp"
#include "template_fixtures.hpp"
#include "library/templates/templates.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pixmora::test;
using pixmora::app::Outcome;
using nlohmann::json;
namespace io = pixmora::project::io;

// Each test gets its own environment and application. Tests put files straight into dir() and then
// look at them through the commands, or run a command and look at the files. env is declared
// before t, so it is built before the application and destroyed after it.
class UserTemplates : public ::testing::Test {
 protected:
  fs::path dir() const { return env.data() / "se.quarn.pixmora" / "templates"; }

  // A failed command is recorded as a test failure and then read as an empty array, so callers can
  // go on using the result.
  json list() {
    auto out = t.invoke("template_list");
    EXPECT_TRUE(out.is_ok()) << (out.is_ok() ? "" : out.error());
    return out.is_ok() ? out.value() : json::array();
  }
  // The document travels as text inside the arguments, so the command gets two strings and has to
  // parse the second one itself.
  Outcome save(const std::string& name, const json& doc) {
    return t.invoke("template_save", json{{"name", name}, {"json", doc.dump()}});
  }
  // The error code overload turns a missing folder into an empty set instead of an exception.
  // Names are not filtered, so folders and leftover temporary files are counted too.
  std::set<std::string> template_files() const {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir(), ec)) names.insert(e.path().filename().string());
    return names;
  }

  EnvGuard env;
  TestApp t;
};

TEST_F(UserTemplates, AMissingOrEmptyFolderListsNothing) {
  EXPECT_EQ(list(), json::array());
  fs::create_directories(dir());
  EXPECT_EQ(list(), json::array());
}

TEST_F(UserTemplates, OnlyReadableJsonFilesWithTheExactExtensionAreListed) {
  // Six entries, of which only x.json qualifies: the others have an upper-case extension, a
  // further extension after .json, cut-off JSON, a byte that is not valid UTF-8, and a directory
  // in place of a file.
  put(dir() / "x.json", "[]");
  put(dir() / "caps.JSON", "[]");
  put(dir() / "backup.json.bak", "[]");
  put(dir() / "broken.json", "{\"v\":");
  put(dir() / "latin1.json", "{\"title\":\"\xE5r\"}");
  fs::create_directories(dir() / "folder.json");
  auto listed = list();
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  // The document is a bare array, so the name, size and page count are the defaults. updatedAt is
  // not known beforehand; it is copied from the answer, which leaves only its being a number under
  // test.
  EXPECT_EQ(listed[0], json::parse(R"({"id":"x","name":"Min mall","width":1080,"height":1080,"pageCount":1,
      "imageSlots":0,"thumbnail":null,"updatedAt":)" + std::to_string(listed[0]["updatedAt"].get<std::uint64_t>()) +
                                   R"(,"packName":null})"));
  EXPECT_EQ(template_files().size(), 6u) << "nothing unreadable is removed";
}

TEST_F(UserTemplates, SummariesFollowTheActivePageAndCountDistinctSlots) {
  // The image inside the group has to be found by descending into objects. With the direct image
  // on p1 this gives slots 1 and 2.
  json group = {{"type", "group"}, {"objects", {image_object(2), {{"type", "rect"}}}}};
  json doc = {{"v", 2},
              {"title", "Höst"},
              {"activePageId", "p1"},
              {"pages",
               {page_of("p0", canvas_of({image_object(1), image_object(1.5), image_object(-1)}), 1080, 1350),
                {{"id", "p1"}, {"doc", {{"w", 1200}, {"h", 627.0}}}, {"canvas", canvas_of({image_object(1), group}).dump()},
                 {"thumbnail", "data:image/png;base64,AA=="}},
                {{"id", "p2"}, {"canvas", "{not json"}},
                {{"id", "p3"}, {"canvas", canvas_of({{{"type", "frame"}, {"items", {image_object(9)}}}}).dump()}}}}};
  struct Case {
    std::string label;
    json doc;
    json expected;  // the fields that matter
  };
  // With no page matching the id, size and thumbnail come from p0. The slot count stays 2, the
  // same as with p1 active, since slot 1 repeats across the pages and 1.5, -1, the unreadable
  // canvas and the frame's items add nothing.
  json unknown_active = doc;
  unknown_active["activePageId"] = "nowhere";
  json no_pages = {{"title", 7}, {"pages", "none"}};
  // In the first case the width 1200 is taken, but the height 627.0 is a floating-point value and
  // falls back to 1080.
  const std::vector<Case> cases = {
      {"active page", doc,
       {{"name", "Höst"}, {"width", 1200}, {"height", 1080}, {"pageCount", 4}, {"imageSlots", 2},
        {"thumbnail", "data:image/png;base64,AA=="}}},
      {"unknown active page: the first", unknown_active,
       {{"width", 1080}, {"height", 1350}, {"thumbnail", kTinyPng}, {"imageSlots", 2}}},
      {"no page array", no_pages,
       {{"name", "Min mall"}, {"width", 1080}, {"height", 1080}, {"pageCount", 1}, {"imageSlots", 0},
        {"thumbnail", nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Summaries are made directly from text here, so no template file has to be written for the
    // cases.
    auto s = pixmora::templates::summarize("t", c.doc.dump(), 5);
    ASSERT_TRUE(s);
    json got = pixmora::templates::to_json(*s);
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(got[key], value) << key;
  }
}

TEST_F(UserTemplates, SaveChecksTheDocumentAndTheName) {
  // Each variant differs from the sound document in one respect, so a refusal points to that
  // difference.
  json sound = design("x");
  json v1 = sound, v_text = sound, v_float = sound, no_pages = sound;
  v1["v"] = 1;
  v_text["v"] = "2";
  // This is dumped as 2.0 and parsed back as a floating-point number, so it tests that the version
  // must be an integer and not merely equal to 2.
  v_float["v"] = 2.0;
  no_pages.erase("pages");
  struct Case {
    std::string label, name, json_text;
  };
  // The blank name mixes a space, a tab and the ideographic space U+3000. The long names are one
  // character over the 120 accepted further down.
  const std::vector<Case> cases = {
      {"v 1", "Mall", v1.dump()},
      {"v as text", "Mall", v_text.dump()},
      {"v 2.0", "Mall", v_float.dump()},
      {"no pages", "Mall", no_pages.dump()},
      {"not json", "Mall", "{"},
      {"an array", "Mall", "[]"},
      {"blank name", " \t\u3000 ", sound.dump()},
      {"121 characters", std::string(121, 'a'), sound.dump()},
      {"121 characters of å", [] { std::string s; for (int i = 0; i < 121; ++i) s += "å"; return s; }(),
       sound.dump()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto out = t.invoke("template_save", json{{"name", c.name}, {"json", c.json_text}});
    ASSERT_FALSE(out.is_ok());
    EXPECT_EQ(out.error(), "templateErr.invalid");
  }
  EXPECT_TRUE(template_files().empty());

  // The limit applies after trimming: the raw name has 123 characters, the stored one 120. An
  // empty pages array counts as 0 pages, unlike a missing one, which is summarised as 1.
  std::string name(120, 'n');
  auto out = save("  " + name + "\n", json{{"v", 2}, {"pages", json::array()}, {"zeta", 1}, {"alpha", {{"b", 1}, {"a", 2}}}});
  ASSERT_TRUE(out.is_ok()) << out.error();
  EXPECT_EQ(out.value()["name"], name);
  EXPECT_EQ(out.value()["pageCount"], 0);
  std::string id = out.value()["id"];
  EXPECT_TRUE(id.starts_with("template-"));
  // The file is compact JSON with its keys sorted at each level, and the trimmed name is added as
  // title.
  EXPECT_EQ(contents(dir() / (id + ".json")),
            R"({"alpha":{"a":2,"b":1},"pages":[],"title":")" + name + R"(","v":2,"zeta":1})");
}

TEST_F(UserTemplates, SavedTemplatesListReadAndDelete) {
  // The name given to the command replaces the title already in the document.
  auto saved = save("Vår kampanj", design("ignored", 2));
  ASSERT_TRUE(saved.is_ok()) << saved.error();
  std::string id = saved.value()["id"];
  auto listed = list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], id);
  EXPECT_EQ(listed[0]["name"], "Vår kampanj");
  EXPECT_EQ(listed[0]["pageCount"], 2);

  // Reading answers with the file's text as one string, byte for byte, not with a parsed object.
  auto read = t.invoke("template_read", json{{"id", id}});
  ASSERT_TRUE(read.is_ok());
  EXPECT_EQ(read.value().get<std::string>(), contents(dir() / (id + ".json")));

  EXPECT_TRUE(t.invoke("template_delete", json{{"id", id}}).is_ok());
  EXPECT_EQ(list(), json::array());
  auto again = t.invoke("template_delete", json{{"id", id}});
  ASSERT_FALSE(again.is_ok());
  EXPECT_EQ(again.error(), "templateErr.missing");
}

TEST_F(UserTemplates, IdsAreCheckedBeforeAnyFileIsTouched) {
  put(dir() / "kept.json", "[]");
  put(dir() / "latin1.json", "\"\xE5\"");
  struct Case {
    std::string command, id, error;
  };
  // A malformed id is invalid, while a well-formed id without a usable file is missing. latin1
  // exists, but its content is not UTF-8, so reading it also answers missing.
  const std::vector<Case> cases = {
      {"template_read", "../kept", "templateErr.invalid"},
      {"template_read", "a/b", "templateErr.invalid"},
      {"template_read", "kept.json", "templateErr.invalid"},
      {"template_read", "a b", "templateErr.invalid"},
      {"template_read", "", "templateErr.invalid"},
      {"template_read", "kåpa", "templateErr.invalid"},
      {"template_read", "PACK:a:b", "templateErr.invalid"},
      {"template_read", "missing", "templateErr.missing"},
      {"template_read", "latin1", "templateErr.missing"},
      {"template_delete", "../kept", "templateErr.invalid"},
      {"template_delete", "pack:a:b", "templateErr.invalid"},
      {"template_delete", "missing", "templateErr.missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.id);
    auto out = t.invoke(c.command, json{{"id", c.id}});
    ASSERT_FALSE(out.is_ok());
    EXPECT_EQ(out.error(), c.error);
  }
  EXPECT_TRUE(fs::exists(dir() / "kept.json"));
}

TEST_F(UserTemplates, TwoSavesInOneMillisecondKeepBoth) {
  // Every name the next two seconds could give is taken already.
  auto start = *pixmora::templates::now_millis();
  // The window runs from start, so creating these 2000 files uses up part of it. The first save
  // must read the clock before it ends to meet a taken name and get the -2 suffix.
  for (std::uint64_t ms = start; ms < start + 2000; ++ms) put(dir() / ("template-" + std::to_string(ms) + ".json"), "[]");
  auto first = save("Ett", design());
  auto second = save("Två", design());
  ASSERT_TRUE(first.is_ok() && second.is_ok());
  std::string a = first.value()["id"], b = second.value()["id"];
  EXPECT_TRUE(a.ends_with("-2")) << a;
  // The second save may fall in the same millisecond or a later one, so its suffix is not fixed;
  // only the difference is checked.
  EXPECT_NE(a, b);
  EXPECT_EQ(contents(dir() / ("template-" + std::to_string(start) + ".json")), "[]");
  EXPECT_TRUE(contents(dir() / (a + ".json")).find("\"Ett\"") != std::string::npos);
  EXPECT_TRUE(contents(dir() / (b + ".json")).find("\"Två\"") != std::string::npos);
}

TEST_F(UserTemplates, AFailedSaveLeavesNoTemplateAndNoTemporaryFile) {
  fs::create_directories(dir());
  // The folder exists already, yet a failing Mkdir must still fail the save. Each round has its
  // own fault, which ends with the loop body.
  for (io::Op op : {io::Op::Create, io::Op::Write, io::Op::Sync, io::Op::Close, io::Op::Rename, io::Op::Mkdir}) {
    SCOPED_TRACE(static_cast<int>(op));
    Fault fault(op, 1);
    auto out = save("Mall", design());
    ASSERT_FALSE(out.is_ok());
    EXPECT_EQ(out.error(), "templateErr.storage");
    EXPECT_TRUE(template_files().empty());
  }
}

TEST_F(UserTemplates, TheCommandsRunInTheOrderTheyWereInvoked) {
  // Dispatched back to back without waiting: the listing must see every save.
  std::vector<std::shared_ptr<AnswerBox>> boxes;
  // The box is shared with the responder, so it outlives whichever side finishes first. The
  // assertion inside the lambda leaves only the lambda, not the test.
  auto send = [&](std::string name, json args) {
    auto box = std::make_shared<AnswerBox>();
    boxes.push_back(box);
    ASSERT_TRUE(t.dispatcher.dispatch(t.app, {std::move(name), std::move(args), {}, responder_for(box)}));
  };
  for (int i = 0; i < 8; ++i) send("template_save", json{{"name", "Mall " + std::to_string(i)}, {"json", design().dump()}});
  send("template_list", json::object());
  for (auto& box : boxes) ASSERT_TRUE(box->wait());
  // The answer is written on another thread, so it is read under the box's own mutex.
  std::lock_guard lock(boxes.back()->mutex);
  ASSERT_TRUE(boxes.back()->first->is_ok());
  // Eight entries show that the listing ran after the last save, and the thread check shows that
  // the answer did not come from the calling thread.
  EXPECT_EQ(boxes.back()->first->value().size(), 8u);
  EXPECT_NE(boxes.back()->thread, std::this_thread::get_id());
}

}  // namespace

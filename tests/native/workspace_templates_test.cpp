// Workspace templates: remote ids, who sees a private template, the document
// as stored, and the push (create, then one update from the current revision).
#include <gtest/gtest.h>

#include "kestro/api.hpp"
#include "kestro/errors.hpp"
#include "kestro_fixture.hpp"
#include "workspace_sync/common.hpp"
#include "workspace_sync/templates.hpp"

namespace {

using namespace pixmora;
using namespace pixmora::workspace_sync;
using fake::FakeKestro;
using json = nlohmann::json;

// Exercises workspace templates from small functions up to whole commands. The early tables call
// the id, visibility, list-parsing and document-rewriting functions directly, with no service
// behind them. The later tests run the ks_template commands through the app against a fake
// service, then check both the answer and the requests that reached the fake, clearing its log
// first where an earlier step would spoil a count. The two owner tags stand for the signed-in user
// and somebody else, and a private id carries its owner's tag, so the same pair serves the id,
// list and command tests.
const std::string kTag = kestro::owner_tag_for("user-1");
const std::string kOtherTag = kestro::owner_tag_for("user-2");

// Uppercase digits fail. An empty string passes, so the caller checks the length first.
bool lower_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TEST(TemplateIds, RemoteIdTable) {
  std::string shared = remote_template_id("t1", std::nullopt);
  // Four characters of "tpl-" and 22 hex digits. This is an ASSERT because substr(4) below throws
  // on a string shorter than four characters.
  ASSERT_EQ(shared.size(), 4u + 22u);
  EXPECT_TRUE(shared.starts_with("tpl-"));
  EXPECT_TRUE(lower_hex(shared.substr(4)));
  EXPECT_EQ(remote_template_id("t1", std::nullopt), shared);       // the same on every device
  EXPECT_NE(remote_template_id("t1 ", std::nullopt), shared);      // not trimmed
  EXPECT_NE(remote_template_id("t2", std::nullopt), shared);
  // The tag goes only into the prefix, not into the digits: the private and shared ids of one
  // local id end in the same 22 characters.
  EXPECT_EQ(remote_template_id("t1", kTag), "tplp-" + kTag + "-" + shared.substr(4));
  EXPECT_EQ(kTag.size(), 16u);
  // A local id with colons still gives an acceptable remote id, because only its digits are
  // carried over: 5 + 16 + 1 + 22 = 44 characters, well under the limit of 128.
  EXPECT_TRUE(safe_remote_id(remote_template_id("pack:brand:cover", kTag)).has_value());
}

// Outer blanks, the no-break space included, are trimmed before the check. What is left must be 1
// to 128 characters long, must not begin with '.', '-' or '_', and may hold no slash, inner space,
// percent sign or non-ASCII letter. The id becomes a part of the request path /projects/<id>, so
// "a%2Fb" is refused just as "a/b" is.
TEST(TemplateIds, SafeRemoteIdTable) {
  struct Case {
    std::string id;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"tpl-abc", "tpl-abc"},
      {"  tpl-abc\u00a0", "tpl-abc"},
      {"A.b_c-9", "A.b_c-9"},
      {std::string(128, 'a'), std::string(128, 'a')},
      {std::string(129, 'a'), std::nullopt},
      {".hidden", std::nullopt},
      {"-x", std::nullopt},
      {"_x", std::nullopt},
      {"a/b", std::nullopt},
      {"a b", std::nullopt},
      {"a%2Fb", std::nullopt},
      {"å", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_remote_id(c.id), c.want) << c.id;
}

// Two conditions must both hold: the kind is exactly "template", case included, and the id is
// either not a "tplp-" id or has the reader's own tag right after that prefix. A reader without a
// tag sees shared templates only.
TEST(TemplateIds, VisibilityTable) {
  struct Case {
    std::optional<std::string> kind;
    std::string id;
    std::optional<std::string> tag;
    bool visible;
  };
  const Case cases[] = {
      {"template", "tpl-1", std::nullopt, true},
      {"template", "tplp-" + kTag + "-abc", kTag, true},
      {"template", "tplp-" + kTag, kTag, true},  // no digits after the tag
      {"template", "tplp-" + kOtherTag + "-abc", kTag, false},
      {"template", "tplp-" + kTag + "-abc", std::nullopt, false},
      {"template", "tplp-", kTag, false},
      {"template", "tplp", kTag, true},  // shorter than the prefix: a shared id
      {"social", "tpl-1", kTag, false},
      {std::nullopt, "tpl-1", kTag, false},
      {"Template", "tpl-1", kTag, false},
  };
  for (const auto& c : cases) EXPECT_EQ(visible_template(c.kind, c.id, c.tag), c.visible) << c.id;
}

// The parameter sets "projectKind" while "kind" stays "template" in every summary, so a "social"
// entry shows that projectKind is the field that decides. Passing nullptr leaves projectKind out.
json summary(const std::string& id, json kind = "template") {
  json s = {{"id", id},       {"title", "T"}, {"kind", "template"}, {"revision", 1},     {"pageCount", 1},
            {"width", 1080},  {"height", 1350}, {"checksum", "c"},  {"updatedAt", "2026-01-01T00:00:00Z"}};
  if (!kind.is_null()) s["projectKind"] = kind;
  return s;
}

TEST(TemplateList, AnswersTable) {
  // Of the six entries, two survive for kTag: the shared "tpl-a" and the reader's own private one.
  // The other owner's, the social one, the one without projectKind and the one without a checksum
  // are dropped one by one, without failing the list.
  json items = json::array({summary("tpl-a"), summary("tplp-" + kOtherTag + "-b"), summary("tplp-" + kTag + "-c"),
                            summary("p-1", "social"), summary("tpl-null", nullptr)});
  json no_checksum = summary("tpl-x");
  no_checksum.erase("checksum");
  items.push_back(no_checksum);
  struct Case {
    const char* name;
    std::string body;
    std::string outcome;  // the visible ids joined, or an error key
  };
  // The body may be a bare array or an object with "projects". A repeated "projects" key is an
  // error even though both values are the same empty list, and so is text after the closing
  // bracket.
  const Case cases[] = {
      {"bare array", items.dump(), "tpl-a,tplp-" + kTag + "-c"},
      {"wrapped", json{{"projects", items}, {"next", nullptr}}.dump(), "tpl-a,tplp-" + kTag + "-c"},
      {"projects twice", R"({"projects":[],"projects":[]})", "ksErr.server"},
      {"no projects", R"({"items":[]})", "ksErr.server"},
      {"trailing text", "[] x", "ksErr.server"},
      {"not JSON", "<html>", "ksErr.server"},
  };
  for (const auto& c : cases) {
    auto r = templates_from(c.body, kTag);
    std::string got;
    if (!r) got = r.error();
    else
      for (const auto& t : *r) got += (got.empty() ? "" : ",") + t.project.id;
    EXPECT_EQ(got, c.outcome) << c.name;
  }
  auto r = templates_from(items.dump(), kTag);
  ASSERT_TRUE(r);
  // The summaries carry no "private" field and these two differ only in their ids, so the flag
  // follows from the id. The indexes rely on the order checked in the table above.
  EXPECT_FALSE(to_json((*r)[0])["private"]);
  EXPECT_TRUE(to_json((*r)[1])["private"]);
}

// A document that passes every check by default, with a "social" part so that its removal can be
// seen. The array is made explicitly so that design(0) has an empty "pages" and not a null one.
json design(int pages = 1) {
  json p = json::array();
  for (int i = 0; i < pages; ++i) p.push_back({{"id", "p" + std::to_string(i)}, {"doc", {{"w", 1080}, {"h", 1350}}}});
  return {{"v", 2}, {"title", "Vår mall"}, {"kind", "presentation"}, {"pages", p}, {"social", {{"caption", "x"}}}};
}

// Accepted documents have the integer 2 as "v" (2.0 is refused), a title that is not blank, and 1
// to 100 pages. The old kind moves to "templateOf": "presentation" is kept, a template keeps its
// own templateOf if that is text, and an unknown or absent kind becomes "social".
TEST(TemplateDocument, RewriteTable) {
  // Works on its own copy of the document. A null value erases the key, which is how the "no kind"
  // row is made.
  auto with = [](json d, const std::string& key, json value) {
    if (value.is_null()) d.erase(key);
    else d[key] = value;
    return d;
  };
  struct Case {
    const char* name;
    json doc;
    std::string template_of;  // empty: refused
  };
  const Case cases[] = {
      {"presentation", design(), "presentation"},
      {"100 pages", design(100), "presentation"},
      {"101 pages", design(101), ""},
      {"no pages", design(0), ""},
      {"blank title", with(design(), "title", " \t"), ""},
      {"title a number", with(design(), "title", 5), ""},
      {"v 1", with(design(), "v", 1), ""},
      {"v 2.0", with(design(), "v", 2.0), ""},
      {"v text", with(design(), "v", "2"), ""},
      {"template without templateOf", with(design(), "kind", "template"), "social"},
      {"template of image", with(with(design(), "kind", "template"), "templateOf", "image"), "image"},
      {"template of a number", with(with(design(), "kind", "template"), "templateOf", 3), "social"},
      {"unknown kind", with(design(), "kind", "poster"), "social"},
      {"no kind", with(design(), "kind", nullptr), "social"},
      {"not an object", json::array(), ""},
  };
  for (const auto& c : cases) {
    auto r = workspace_template_document(c.doc.dump(), "tpl-x", false);
    if (c.template_of.empty()) {
      EXPECT_FALSE(r) << c.name;
      // EXPECT_FALSE records a failure and carries on, so the error is read only when there is
      // one.
      if (!r) EXPECT_EQ(r.error(), "templateErr.invalid") << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name;
    json out = json::parse(*r);
    EXPECT_EQ(out["templateOf"], c.template_of) << c.name;
    EXPECT_EQ(out["kind"], "template") << c.name;
    EXPECT_EQ(out["id"], "tpl-x") << c.name;
    EXPECT_FALSE(out.contains("social")) << c.name;
    EXPECT_EQ(out["template"], json({{"private", false}})) << c.name;
  }
  EXPECT_FALSE(workspace_template_document("{", "tpl-x", false));

  // An existing template object keeps its members; every object is written sorted.
  json doc = design();
  doc["template"] = {{"source", "pack"}, {"fonts", json::array()}, {"private", false}};
  doc["pages"][0]["zeta"] = 1;
  doc["pages"][0]["alpha"] = 2;
  auto r = workspace_template_document(doc.dump(), "tplp-x", true);
  ASSERT_TRUE(r);
  // The argument wins over the document: "private" was false going in and is true coming out.
  EXPECT_EQ(json::parse(*r)["template"], json({{"fonts", json::array()}, {"private", true}, {"source", "pack"}}));
  // Comparing parsed JSON ignores the order of keys, so the order is checked by position in the
  // raw text.
  EXPECT_LT(r->find("\"alpha\""), r->find("\"doc\""));
  EXPECT_LT(r->find("\"id\""), r->find("\"kind\""));
}

// Each test starts signed in as user-1, owner of ws-1 and plain member of ws-2. The refusals of
// private pushes below depend on those two roles.
class WorkspaceTemplates : public test::KestroTest {
 protected:
  void SetUp() override {
    KestroTest::SetUp();
    auto r = signed_in_record(clock + 3600);
    r.user_id = "user-1";
    kestro::AccountProfile profile;
    profile.workspaces = {{"ws-1", "studio", "Studio", "owner", "sv"}, {"ws-2", "byran", "Byrån", "member", "en"}};
    r.profile = profile;
    store(r);
  }
  // The command takes the document as JSON text inside its arguments, hence the dump.
  app::Outcome push(const std::string& local_id, json doc, const std::string& workspace = "ws-1", bool priv = false) {
    return app.invoke("ks_template_push", json{{"localId", local_id},
                                           {"document", doc.dump()},
                                           {"deviceId", "dev-a"},
                                           {"workspace", workspace},
                                           {"private", priv}});
  }
};

TEST_F(WorkspaceTemplates, CreateThenOneUpdateFromTheCurrentRevision) {
  auto first = push("t1", design());
  ASSERT_TRUE(first.is_ok()) << first.error();
  std::string remote = remote_template_id("t1", std::nullopt);
  EXPECT_EQ(first.value()["remoteId"], remote);
  EXPECT_EQ(first.value()["project"]["revision"], 1);
  EXPECT_EQ(first.value()["project"]["projectKind"], "template");
  json stored = json::parse(fake.project("ws-1", remote)["document"].get<std::string>());
  EXPECT_EQ(stored["templateOf"], "presentation");

  // Another device moved it to revision 2; the push overwrites from there with one PUT.
  fake.put_project("ws-1", remote, *workspace_template_document(design().dump(), remote, false));
  fake.clear_requests();
  json changed = design();
  changed["title"] = "Ny titel";
  auto second = push("t1", changed);
  ASSERT_TRUE(second.is_ok()) << second.error();
  EXPECT_EQ(second.value()["project"]["revision"], 3);
  // The push tries to create even though the template exists, then sends one PUT based on revision
  // 2, which makes revision 3.
  EXPECT_EQ(fake.count("POST", FakeKestro::api("/projects")), 1);
  auto puts = fake.requests_to("PUT", FakeKestro::api("/projects/{}"));
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(json::parse(puts[0].body)["baseRevision"], 2);

  // The update meets another change too: a conflict, not a loop.
  fake.clear_requests();
  fake.fail("PUT", FakeKestro::api("/projects/" + remote), 409,
            json{{"error", "revision_conflict"}, {"current", fake.project("ws-1", remote)}}.dump());
  EXPECT_EQ(push("t1", changed).error(), "ksErr.projectConflict");
  EXPECT_EQ(fake.count("PUT", FakeKestro::api("/projects/{}")), 1);
}

// Arguments, document and role are all checked before anything is sent. The role comes from the
// stored profile, and a workspace missing from it counts as not owned.
TEST_F(WorkspaceTemplates, RefusedPushesSendNothing) {
  struct Case {
    std::string local_id;
    json doc;
    std::string workspace;
    bool priv;
    std::string error;
  };
  json blank = design();
  blank["title"] = " ";
  const Case cases[] = {
      {" ", design(), "ws-1", false, "templateErr.invalid"},
      {"t1", design(), "  ", false, "templateErr.invalid"},
      {"t1", design(101), "ws-1", false, "templateErr.invalid"},
      {"t1", blank, "ws-1", false, "templateErr.invalid"},
      {"t1", design(), "ws-2", true, "templateErr.privateWorkspace"},  // a member there
      {"t1", design(), "ws-9", true, "templateErr.privateWorkspace"},  // not listed
  };
  for (const auto& c : cases) EXPECT_EQ(push(c.local_id, c.doc, c.workspace, c.priv).error(), c.error) << c.local_id;
  // The log is not cleared between the cases, so this covers all of them.
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(WorkspaceTemplates, PrivateTemplatesAreTheirOwnersAlone) {
  auto mine = push("pack:brand:cover", design(), "ws-1", true);
  ASSERT_TRUE(mine.is_ok()) << mine.error();
  std::string my_id = mine.value()["remoteId"];
  EXPECT_EQ(my_id, remote_template_id("pack:brand:cover", kTag));
  EXPECT_EQ(json::parse(fake.project("ws-1", my_id)["document"].get<std::string>())["template"]["private"], true);
  ASSERT_TRUE(push("shared", design()).is_ok());
  // Planted directly in the fake, next to a project that is no template; the list below must leave
  // out both.
  std::string theirs = remote_template_id("x", kOtherTag);
  fake.put_project("ws-1", theirs, *workspace_template_document(design().dump(), theirs, true));
  fake.put_project("ws-1", "p-social", design().dump());

  auto list = app.invoke("ks_templates", json{{"workspace", "ws-1"}});
  ASSERT_TRUE(list.is_ok()) << list.error();
  std::set<std::string> ids;
  for (const auto& t : list.value()) ids.insert(t["id"].get<std::string>());
  EXPECT_EQ(ids, (std::set<std::string>{my_id, remote_template_id("shared", std::nullopt)}));
  EXPECT_EQ(fake.requests().back().query, "kind=template");

  // Another person's private id is not even asked for; the service hides it too.
  fake.clear_requests();
  EXPECT_EQ(app.invoke("ks_template_get", json{{"id", theirs}, {"workspace", "ws-1"}}).error(), "templateErr.missing");
  EXPECT_TRUE(fake.requests().empty());
  // From here the session belongs to user-2, so the id that user-1 could read now carries a
  // foreign tag.
  kestro::testing::reset_state();
  auto as_other = signed_in_record(clock + 3600);
  as_other.user_id = "user-2";
  store(as_other);
  EXPECT_EQ(app.invoke("ks_template_get", json{{"id", my_id}, {"workspace", "ws-1"}}).error(), "templateErr.missing");
  EXPECT_TRUE(fake.requests().empty());
  // Even a client that asks anyway gets nothing: the fake serves "tplp-" ids to their owner only.
  fake.set_profile([&] {
    json p = fake.profile();
    p["user"]["id"] = "user-2";
    return p;
  }());
  auto direct = kestro::send_api({kestro::Method::Get, "/projects/" + my_id});
  // Only says that an answer arrived: a 404 is still a response here, not an error.
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->status, 404);
}

TEST_F(WorkspaceTemplates, GetAnswers) {
  ASSERT_TRUE(push("t1", design()).is_ok());
  std::string remote = remote_template_id("t1", std::nullopt);
  auto got = app.invoke("ks_template_get", json{{"id", " " + remote + " "}, {"workspace", "ws-1"}});
  ASSERT_TRUE(got.is_ok()) << got.error();
  EXPECT_EQ(json::parse(got.value()["document"].get<std::string>())["title"], "Vår mall");

  // An existing project of another kind gives the same error as an id that does not exist.
  fake.put_project("ws-1", "tpl-social", design().dump());  // not a template
  EXPECT_EQ(app.invoke("ks_template_get", json{{"id", "tpl-social"}, {"workspace", "ws-1"}}).error(), "templateErr.missing");
  EXPECT_EQ(app.invoke("ks_template_get", json{{"id", "tpl-none"}, {"workspace", "ws-1"}}).error(), "templateErr.missing");
  fake.clear_requests();
  // One character over the limit of 128. A malformed id is "invalid" and is refused before any
  // request, unlike a well-formed one that is not found.
  EXPECT_EQ(app.invoke("ks_template_get", json{{"id", std::string(129, 'a')}}).error(), "templateErr.invalid");
  EXPECT_EQ(app.invoke("ks_template_get", json{{"id", ".x"}}).error(), "templateErr.invalid");
  EXPECT_TRUE(fake.requests().empty());
  // A 200 is not enough: a body without the expected project fields is reported as a server error.
  fake.fail("GET", FakeKestro::api("/projects/" + remote), 200, R"({"id":"x"})");
  EXPECT_EQ(app.invoke("ks_template_get", json{{"id", remote}}).error(), "ksErr.server");
}

}  // namespace

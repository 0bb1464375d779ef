// Workspace brand kits: the cleaned body, the outcome of each answer, and the
// four commands against the fake service (paths, queries, revisions, 401).
#include <gtest/gtest.h>

#include "kestro/errors.hpp"
#include "kestro_fixture.hpp"
#include "workspace_sync/brand_kits.hpp"
#include "workspace_sync/common.hpp"

namespace {

using namespace pixmora;
using namespace pixmora::workspace_sync;
using fake::FakeKestro;
using json = nlohmann::json;

// The last digit repeats after ten entries, which keeps every hex at six digits: entry 12 is
// #000002, the same as entry 2. Long palettes from here hold duplicates, and the limit test counts
// them all.
json palette_of(int n) {
  json p = json::array();
  for (int i = 0; i < n; ++i) p.push_back({{"hex", "#00000" + std::to_string(i % 10)}, {"name", "c"}});
  return p;
}

// The ids are distinct, and each entry carries a url that cleaning has to remove.
json logos_of(int n) {
  json l = json::array();
  for (int i = 0; i < n; ++i) l.push_back({{"media_id", "m" + std::to_string(i)}, {"url", "https://x/y"}});
  return l;
}

TEST(BrandKitBody, CleaningTable) {
  struct Case {
    const char* name;
    json kit;
    json want;  // the cleaned body, or null when refused
  };
  const json no_fonts = {{"body", nullptr}, {"heading", nullptr}};
  // Builds the expected body with all four keys present. A null for fonts means both font names
  // are null, which is also what a kit without usable fonts is cleaned to.
  auto body = [&](json name, json palette = json::array(), json fonts = nullptr, json logos = json::array()) {
    return json{{"name", name}, {"palette", palette}, {"fonts", fonts.is_null() ? no_fonts : fonts}, {"logos", logos}};
  };
  const std::string n130(130, 'n');
  // In nlohmann's brace form a list of key and value pairs becomes an object, so one more brace
  // level around a colour makes a palette with one entry, and the "not an array" row has one level
  // less. Lengths count characters, not bytes: Å and 125 x are 126 characters and are cut to Å and
  // 119 x, which is 121 bytes. A bad entry is dropped by itself; only an unusable name or a kit
  // that is no object refuses the whole.
  const Case cases[] = {
      {"blank name", {{"name", " \t\u3000"}}, nullptr},
      {"no name", {{"palette", json::array()}}, nullptr},
      {"name not text", {{"name", 5}}, nullptr},
      {"not an object", json::array({1}), nullptr},
      {"name trimmed", {{"name", "  Vår  "}}, body("Vår")},
      {"name cut to 120 characters", {{"name", n130}}, body(std::string(120, 'n'))},
      {"name counted in characters", {{"name", "Å" + std::string(125, 'x')}}, body("Å" + std::string(119, 'x'))},
      {"hex trimmed and lower-cased, missing name empty",
       {{"name", "K"}, {"palette", {{{"hex", " #ABCdef "}}}}},
       body("K", {{{"hex", "#abcdef"}, {"name", ""}}})},
      {"bad hex forms dropped",
       {{"name", "K"},
        {"palette",
         {{{"hex", "#abc"}, {"name", "short"}},
          {{"hex", "abcdef0"}},
          {{"hex", "#abcdef0"}},
          {{"hex", "#abcdeg"}},
          {{"hex", 123456}},
          "#ffffff",
          {{"hex", "#FFFFFF"}, {"name", 7}}}}},
       body("K", {{{"hex", "#ffffff"}, {"name", ""}}})},
      {"palette entry name cut to 60",
       {{"name", "K"}, {"palette", {{{"hex", "#000000"}, {"name", std::string(70, 'p')}}}}},
       body("K", {{{"hex", "#000000"}, {"name", std::string(60, 'p')}}})},
      {"palette not an array", {{"name", "K"}, {"palette", {{"hex", "#000000"}}}}, body("K")},
      {"fonts cleaned",
       {{"name", "K"}, {"fonts", {{"heading", " Inter "}, {"body", ""}}}},
       body("K", json::array(), {{"body", nullptr}, {"heading", "Inter"}})},
      {"heading a number", {{"name", "K"}, {"fonts", {{"heading", 3}, {"body", "Lora"}}}},
       body("K", json::array(), {{"body", "Lora"}, {"heading", nullptr}})},
      {"logo ids", {{"name", "K"},
                    {"logos", {{{"media_id", 42}, {"url", "u"}, {"name", " Logo "}},
                               {{"media_id", ""}},
                               {{"name", "no id"}},
                               {{"media_id", "  m1  "}},
                               "m2"}}},
       body("K", json::array(), nullptr, {{{"media_id", "42"}, {"name", "Logo"}}, {{"media_id", "m1"}, {"name", ""}}})},
      {"other keys dropped", {{"name", "K"}, {"id", "k1"}, {"revision", 3}, {"is_default", true}}, body("K")},
  };
  for (const auto& c : cases) {
    auto got = clean_kit_body(c.kit);
    // Null can mark a refusal because a cleaned body is an object, so the two cannot be confused.
    if (c.want.is_null()) {
      EXPECT_FALSE(got) << c.name;
    } else {
      ASSERT_TRUE(got) << c.name;
      // The whole value is compared, so a key that should have been dropped fails the row as well.
      EXPECT_EQ(*got, c.want) << c.name;
    }
  }
}

TEST(BrandKitBody, LimitsCountWhatIsKeptAndKeysAreSorted) {
  json palette = palette_of(30);
  palette.insert(palette.begin(), {{"hex", "nope"}});  // skipped entries do not count
  json logos = logos_of(15);
  // A null media id makes this entry unusable. Were it counted, the last good logo inside the
  // limit would be lost.
  logos.insert(logos.begin(), {{"media_id", nullptr}});
  auto got = clean_kit_body({{"name", "K"}, {"palette", palette}, {"logos", logos}});
  ASSERT_TRUE(got);
  // Of 31 entries the first is dropped and the next 24 are kept. The check below on #000000 shows
  // that the kept ones are the first, in their order.
  EXPECT_EQ((*got)["palette"].size(), 24u);
  EXPECT_EQ((*got)["palette"][0]["hex"], "#000000");
  EXPECT_EQ((*got)["logos"].size(), 12u);
  EXPECT_EQ((*got)["logos"][0]["media_id"], "m0");
  EXPECT_FALSE((*got)["logos"][0].contains("url"));
  // The order of keys shows only in the written text, so positions in the dump are compared.
  auto text = got->dump();
  EXPECT_LT(text.find("\"fonts\""), text.find("\"logos\""));
  EXPECT_LT(text.find("\"logos\""), text.find("\"name\""));
  EXPECT_LT(text.find("\"name\""), text.find("\"palette\""));
}

TEST(BrandKitAnswers, WriteOutcomeTable) {
  const std::string kit = R"({"id":"k1","name":"K","revision":2})";
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string outcome;  // status or error key
    std::string kit_id;
  };
  // A success may hold the kit bare or under "kit", a 409 under "current" or bare. A kit needs a
  // usable id, where the number 7 counts and blanks do not. Without one a success becomes a server
  // error, and a 409 becomes an error key instead of a conflict the caller could resolve. For a
  // 404 the body plays no part. The forbidden row takes its expected key from the shared error
  // mapping, so it follows that mapping if it changes.
  const Case cases[] = {
      {"bare kit", 200, kit, "synced", "k1"},
      {"wrapped kit", 201, R"({"kit":)" + kit + "}", "synced", "k1"},
      {"numeric id", 200, R"({"id":7})", "synced", "7"},
      {"no usable id", 200, R"({"id":"  "})", "ksErr.server", ""},
      {"not JSON", 200, "ok", "ksErr.server", ""},
      {"missing", 404, "not json at all", "missing", ""},
      {"conflict with current", 409, R"({"error":"x","current":)" + kit + "}", "conflict", "k1"},
      {"conflict as the kit itself", 409, kit, "conflict", "k1"},
      {"conflict with current not a kit", 409, R"({"current":{"name":"no id"}})", "brandErr.conflict", ""},
      {"conflict without a kit", 409, R"({"error":"revision_conflict"})", "brandErr.conflict", ""},
      {"conflict not JSON", 409, "", "brandErr.conflict", ""},
      {"server error", 500, "boom", "ksErr.server", ""},
      {"forbidden", 403, R"({"error":"forbidden"})", kestro::error_code(403, R"({"error":"forbidden"})"), ""},
  };
  for (const auto& c : cases) {
    auto r = kit_write_outcome(static_cast<std::uint16_t>(c.status), c.body);
    std::string got = r ? r->status : r.error();
    EXPECT_EQ(got, c.outcome) << c.name;
    // An outcome without a kit id in the table is "missing", and its kit must then be null and not
    // an empty object.
    if (r && !c.kit_id.empty()) {
      // The id is compared as text, which lets the numeric id 7 match "7".
      EXPECT_EQ(*id_field(r->kit["id"]), c.kit_id) << c.name;
    } else if (r) {
      EXPECT_TRUE(r->kit.is_null()) << c.name;
    }
  }
  // The kit goes on as the service sent it, not cleaned.
  auto full = kit_write_outcome(200, R"({"id":"k1","extra":{"a":1},"palette":"odd"})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->kit["extra"]["a"], 1);
  EXPECT_EQ(full->kit["palette"], "odd");
}

TEST(BrandKitAnswers, ListOutcomeTable) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string outcome;  // the number of kits or the error key
  };
  // Both shapes come out as an object with "kits". The entries are not filtered, so the one
  // without an id still counts and the first row gives 2. A 404 here means the service has no
  // brand kits, unlike a 404 on a write, which means one kit is gone.
  const Case cases[] = {
      {"bare array", 200, R"([{"id":"a"},{"x":1}])", "2"},
      {"wrapped", 200, R"({"kits":[{"id":"a"}],"next":null})", "1"},
      {"kits null", 200, R"({"kits":null})", "ksErr.server"},
      {"not JSON", 200, "[", "ksErr.server"},
      {"no brand kits here", 404, "", "ksErr.unsupported"},
      {"server", 502, "", "ksErr.server"},
  };
  for (const auto& c : cases) {
    auto r = kits_list_outcome(static_cast<std::uint16_t>(c.status), c.body);
    EXPECT_EQ(r ? std::to_string((*r)["kits"].size()) : r.error(), c.outcome) << c.name;
  }
}

// Each test starts signed in, with a record that runs out 3600 after the fixture's clock, so a new
// token is fetched only where a test provokes it with a 401. The base set-up has to come first, as
// the record is stored into what it prepares.
class BrandKits : public test::KestroTest {
 protected:
  void SetUp() override {
    KestroTest::SetUp();
    store(signed_in_record(clock + 3600));
  }
  app::Outcome call(const char* name, json args) { return app.invoke(name, std::move(args)); }
};

TEST_F(BrandKits, RefusedBeforeAnyRequest) {
  const json kit = {{"name", "K"}};
  struct Case {
    const char* command;
    json args;
  };
  // A kit is refused when its name is blank, an id when it holds a slash, starts with a dash or a
  // dot, or is 129 characters long. The id becomes part of the request path, so it has to be
  // checked before one is built.
  const Case cases[] = {
      {"ks_brand_kit_create", {{"workspace", "ws-1"}, {"kit", {{"name", "   "}}}}},
      {"ks_brand_kit_update", {{"workspace", "ws-1"}, {"id", "a/b"}, {"kit", kit}, {"expectedRevision", 1}}},
      {"ks_brand_kit_update", {{"workspace", "ws-1"}, {"id", "-k1"}, {"kit", kit}, {"expectedRevision", 1}}},
      {"ks_brand_kit_update", {{"workspace", "ws-1"}, {"id", "k1"}, {"kit", {{"name", ""}}}, {"expectedRevision", 1}}},
      {"ks_brand_kit_delete", {{"workspace", "ws-1"}, {"id", ".k1"}}},
      {"ks_brand_kit_delete", {{"workspace", "ws-1"}, {"id", std::string(129, 'a')}}},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args).error(), "brandErr.invalid") << c.args.dump();
  // A revision that is not an integer is an argument error.
  auto fraction = call("ks_brand_kit_update", {{"id", "k1"}, {"kit", kit}, {"expectedRevision", 1.5}});
  EXPECT_FALSE(fraction.is_ok());
  // The value fails while the arguments are read, before the kit rules run, and so must not carry
  // their error key.
  EXPECT_NE(fraction.error(), "brandErr.invalid");
  // Covers the table and the fraction together: none of these calls reached the service.
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(BrandKits, RevisionsThroughTheService) {
  auto created = call("ks_brand_kit_create",
                      {{"workspace", "ws-1"},
                       {"kit", {{"name", " Vår kit "}, {"palette", {{{"hex", "#FF0000"}, {"name", "Röd"}}}}}}});
  ASSERT_TRUE(created.is_ok()) << created.error();
  EXPECT_EQ(created.value()["status"], "synced");
  json kit = created.value()["kit"];
  EXPECT_EQ(kit["name"], "Vår kit");
  EXPECT_EQ(kit["revision"], 1);
  std::string id = kit["id"];
  // Looks at what was sent, not at the answer, to show that cleaning happens before the request:
  // #FF0000 leaves as #ff0000.
  auto sent = json::parse(fake.requests_to("POST", FakeKestro::api("/brand-kits")).at(0).body);
  EXPECT_EQ(sent["palette"][0]["hex"], "#ff0000");

  // Another device moves the kit on; our update from revision 1 is a conflict with theirs.
  fake.put_brand_kit("ws-1", {{"id", id}, {"name", "Their kit"}});
  auto stale = call("ks_brand_kit_update",
                    {{"workspace", "ws-1"}, {"id", "  " + id + " "}, {"kit", {{"name", "Mine"}}}, {"expectedRevision", 1}});
  ASSERT_TRUE(stale.is_ok()) << stale.error();
  // A conflict is a successful call with its own status, because the caller needs the other kit
  // and its revision to go on.
  EXPECT_EQ(stale.value()["status"], "conflict");
  EXPECT_EQ(stale.value()["kit"]["name"], "Their kit");
  // Creating gave revision 1 and the other device's change made it 2.
  EXPECT_EQ(stale.value()["kit"]["revision"], 2);
  auto put = fake.requests_to("PUT", FakeKestro::api("/brand-kits/{}"));
  // One PUT and no more: a conflict is handed back, not retried with the newer revision.
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put[0].path, FakeKestro::api("/brand-kits/" + id));  // trimmed
  // An update carries the expected revision in its body. A delete carries it in the query, as
  // checked further down.
  EXPECT_EQ(json::parse(put[0].body)["expected_revision"], 1);

  // Keeping ours: update again from their revision.
  auto kept = call("ks_brand_kit_update",
                   {{"workspace", "ws-1"}, {"id", id}, {"kit", {{"name", "Mine"}}}, {"expectedRevision", 2}});
  ASSERT_TRUE(kept.is_ok()) << kept.error();
  EXPECT_EQ(kept.value()["status"], "synced");
  EXPECT_EQ(kept.value()["kit"]["revision"], 3);

  auto list = call("ks_brand_kits", {{"workspace", "ws-1"}});
  ASSERT_TRUE(list.is_ok()) << list.error();
  // The updates kept the id, so there is still one kit and not one per revision.
  ASSERT_EQ(list.value()["kits"].size(), 1u);
  EXPECT_EQ(list.value()["kits"][0]["name"], "Mine");

  // A stale delete conflicts, a delete without a revision deletes, a second one finds nothing.
  auto stale_delete = call("ks_brand_kit_delete", {{"workspace", "ws-1"}, {"id", id}, {"expectedRevision", -2}});
  ASSERT_TRUE(stale_delete.is_ok()) << stale_delete.error();
  EXPECT_EQ(stale_delete.value()["status"], "conflict");
  // The revision is passed on as given, even a negative one, and the service decides that it does
  // not match 3.
  EXPECT_EQ(fake.requests().back().query, "expected_revision=-2");
  auto deleted = call("ks_brand_kit_delete", {{"workspace", "ws-1"}, {"id", id}});
  ASSERT_TRUE(deleted.is_ok()) << deleted.error();
  // The whole answer is compared, so the kit key must be present and null.
  EXPECT_EQ(deleted.value(), json({{"status", "deleted"}, {"kit", nullptr}}));
  // Without a revision the query stays empty, which is what makes the delete unconditional.
  EXPECT_EQ(fake.requests().back().query, "");
  auto again = call("ks_brand_kit_delete", {{"workspace", "ws-1"}, {"id", id}, {"expectedRevision", 7}});
  EXPECT_EQ(again.value()["status"], "missing");
  EXPECT_EQ(fake.requests().back().query, "expected_revision=7");
  auto update_gone = call("ks_brand_kit_update", {{"workspace", "ws-1"}, {"id", id}, {"kit", {{"name", "x"}}}, {"expectedRevision", 3}});
  EXPECT_EQ(update_gone.value(), json({{"status", "missing"}, {"kit", nullptr}}));
}

TEST_F(BrandKits, NotFoundMeansAnotherThingPerCommand) {
  fake.fail("GET", FakeKestro::api("/brand-kits"), 404, "");
  EXPECT_EQ(call("ks_brand_kits", {{"workspace", "ws-1"}}).error(), "ksErr.unsupported");
  fake.fail("POST", FakeKestro::api("/brand-kits"), 404, "");
  // kit_write_outcome reads a 404 as "missing", which fits an update or a delete. A create names
  // no kit that could be missing, so the command has to report the feature as unsupported instead.
  EXPECT_EQ(call("ks_brand_kit_create", {{"kit", {{"name", "K"}}}}).error(), "ksErr.unsupported");
  fake.fail("POST", FakeKestro::api("/brand-kits"), 409, R"({"error":"exists"})");
  // The 409 brings no kit along, so there is nothing to offer as a conflict and the call ends in
  // an error key.
  EXPECT_EQ(call("ks_brand_kit_create", {{"kit", {{"name", "K"}}}}).error(), "brandErr.conflict");
}

TEST_F(BrandKits, OneRotationAfterA401) {
  // The failure is used up by one request, so the repeated one gets a normal answer.
  fake.fail("GET", FakeKestro::api("/brand-kits"), 401, "{}");
  auto ok = call("ks_brand_kits", {{"workspace", "ws-1"}});
  ASSERT_TRUE(ok.is_ok()) << ok.error();
  auto sent = fake.requests_to("GET", FakeKestro::api("/brand-kits"));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].bearer(), sent[1].bearer());
  // The repeated request has to carry the workspace again, or it would list the kits of another
  // one.
  EXPECT_EQ(sent[1].header("x-quarn-workspace").value_or(""), "ws-1");

  fake.clear_requests();
  // With two refusals in a row the command gives up after its second request; a third would show
  // in the count below.
  fake.fail("GET", FakeKestro::api("/brand-kits"), 401, "{}", 2);
  EXPECT_EQ(call("ks_brand_kits", {}).error(), "ksErr.auth");
  EXPECT_EQ(fake.count("GET", FakeKestro::api("/brand-kits")), 2);

  fake.drop("GET", FakeKestro::api("/brand-kits"), FakeKestro::Drop::BeforeHandling);
  // A connection that breaks without an answer has its own key, distinct from a refused token.
  EXPECT_EQ(call("ks_brand_kits", {}).error(), "ksErr.network");
}

TEST_F(BrandKits, BlankWorkspaceSendsNoHeader) {
  ASSERT_TRUE(call("ks_brand_kits", {{"workspace", "  "}}).is_ok());
  // Blanks are trimmed to nothing and count as no workspace at all; a header with an empty value
  // would fail here.
  EXPECT_FALSE(fake.requests().back().header("x-quarn-workspace"));
}

}  // namespace

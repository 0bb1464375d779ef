// Cloud projects against the fake: the table of answers a push or a read may
// get, the strict summary, the id as one path segment, and the revision
// contract end to end.
#include <gtest/gtest.h>

#include "kestro/strict_json.hpp"
#include "kestro/sync/projects.hpp"
#include "kestro_fixture.hpp"

namespace {

using namespace pixmora;
using namespace pixmora::kestro;
using fake::FakeKestro;
using json = nlohmann::json;

// The valid answer that the other bodies are made from. with() looks for exact text, so a change
// of spacing or order here breaks the rows that replace parts of it.
const std::string kSummary =
    R"({"id":"p1","title":"Vår","kind":"social","revision":3,"pageCount":2,"width":1080,"height":1350,)"
    R"("checksum":"c0ffee","updatedAt":"2026-01-02T03:04:05Z"})";

// Replaces the first occurrence only. The text must be present: otherwise find() gives npos and
// replace() throws std::out_of_range, which ends the test instead of sending an unchanged body.
std::string with(const std::string& base, const std::string& from, const std::string& to) {
  std::string s = base;
  s.replace(s.find(from), from.size(), to);
  return s;
}

class CloudProjects : public test::KestroTest {
 protected:
  void SetUp() override {
    KestroTest::SetUp();
    store(signed_in_record(clock + 3600));
  }
};

// Each row queues one answer for the next POST and checks what project_create() makes of it. A
// conflict is a result carrying the service's current project, not an error, as long as that
// project can be read.
TEST_F(CloudProjects, AnswersOfAPush) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string outcome;  // "synced", "conflict" or the error key
  };
  // A 409 without a readable "current" falls back to ksErr.projectConflict, and the duplicate-key
  // rule holds inside it too. In a 200 the summary must be the top level. The revision must be
  // written as an integer: 3.0 is refused though it equals 3, and 9223372036854775808 is one past
  // the largest signed 64-bit value. Only type and size are checked, so -1 passes. projectKind may
  // be absent, as in kSummary, but not a number.
  const Case cases[] = {
      {"created", 201, kSummary, "synced"},
      {"conflict with current", 409, R"({"error":"revision_conflict","current":)" + kSummary + "}", "conflict"},
      {"conflict without current", 409, R"({"error":"revision_conflict"})", "ksErr.projectConflict"},
      {"conflict current without checksum", 409,
       R"({"current":)" + with(kSummary, R"("checksum":"c0ffee",)", "") + "}", "ksErr.projectConflict"},
      {"conflict not JSON", 409, "conflict", "ksErr.projectConflict"},
      {"wrapped project", 200, R"({"project":)" + kSummary + "}", "ksErr.server"},
      {"revision 3.5", 200, with(kSummary, R"("revision":3)", R"("revision":3.5)"), "ksErr.server"},
      {"revision 3.0", 200, with(kSummary, R"("revision":3)", R"("revision":3.0)"), "ksErr.server"},
      {"revision as text", 200, with(kSummary, R"("revision":3)", R"("revision":"3")"), "ksErr.server"},
      {"revision beyond 64 bits", 200, with(kSummary, R"("revision":3)", R"("revision":9223372036854775808)"),
       "ksErr.server"},
      {"revision -1", 200, with(kSummary, R"("revision":3)", R"("revision":-1)"), "synced"},
      {"a key twice", 200, with(kSummary, R"("revision":3,)", R"("revision":3,"revision":4,)"), "ksErr.server"},
      {"a key twice in current", 409,
       R"({"current":)" + with(kSummary, R"("title":"Vår",)", R"("title":"Vår","title":"x",)") + "}",
       "ksErr.projectConflict"},
      {"title null", 200, with(kSummary, R"("title":"Vår")", R"("title":null)"), "ksErr.server"},
      {"projectKind a number", 200, with(kSummary, R"("kind":"social",)", R"("kind":"social","projectKind":2,)"),
       "ksErr.server"},
      {"not found", 404, R"({"error":"original project not found"})", "ksErr.projectMissing"},
      {"too large", 413, "{}", "ksErr.tooLarge"},
      {"busy", 429, "{}", "ksErr.busy"},
      {"forbidden", 403, "{}", "ksErr.permission"},
      {"server", 503, "down", "ksErr.server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.fail("POST", FakeKestro::api("/projects"), c.status, c.body);
    ::testing::internal::CaptureStderr();
    // Standard error is captured around the call and thrown away, which keeps the many failing
    // rows from filling the test output.
    auto r = project_create("p1", R"({"v":2})", "device-1", "ws-1");
    ::testing::internal::GetCapturedStderr();
    if (c.outcome == "synced" || c.outcome == "conflict") {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->status, c.outcome);
      EXPECT_EQ(r->project.id, "p1");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.outcome);
    }
  }
}

TEST_F(CloudProjects, TheSummaryAsThePageGetsIt) {
  // The added member is an object, so the parser has to accept nested data that the summary then
  // ignores.
  auto parsed = parse_strict(with(kSummary, R"("kind":"social",)", R"("kind":"social","extra":{"a":1},)"));
  ASSERT_TRUE(parsed);
  auto s = read_summary(*parsed);
  ASSERT_TRUE(s);
  json page = to_json(*s);
  EXPECT_EQ(page.size(), 10u);  // the extra member is not handed on
  // Absent from the answer, it still reaches the page as null, and is the tenth member beside the
  // nine in kSummary.
  EXPECT_TRUE(page["projectKind"].is_null());
  EXPECT_EQ(page["title"], "Vår");
  EXPECT_EQ(page["height"], 1350);
}

TEST_F(CloudProjects, RequestsAndThePathSegment) {
  fake.fail("PUT", FakeKestro::api("/projects/{}"), 200, kSummary);
  // This id holds a slash, a space and a percent sign. They must be escaped as %2F, %20 and %25,
  // or the slash would split the id into two segments and the route would not match.
  auto r = project_update("a/b c%d", 7, R"({"v":2,"title":"T"})", "device-1", "   ");
  ASSERT_TRUE(r) << r.error();
  auto sent = fake.requests_to("PUT", FakeKestro::api("/projects/{}"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, FakeKestro::api("/projects/a%2Fb%20c%25d"));
  // The fake decodes the segment back to the original id, as a single parameter.
  EXPECT_EQ(sent[0].params, std::vector<std::string>{"a/b c%d"});
  EXPECT_FALSE(sent[0].header("x-quarn-workspace"));  // blank: no header
  // The document travels as a JSON string with its quotes escaped, not as a nested object, so its
  // text reaches the service unchanged. The keys stand in alphabetical order, as nlohmann::json
  // writes them by default.
  EXPECT_EQ(sent[0].body, R"({"baseRevision":7,"deviceId":"device-1","document":"{\"v\":2,\"title\":\"T\"}"})");

  fake.fail("POST", FakeKestro::api("/projects"), 201, kSummary);
  ASSERT_TRUE(project_create("design-17-abc_D", "{}", "dev", std::nullopt));
  auto created = fake.requests_to("POST", FakeKestro::api("/projects"));
  EXPECT_EQ(created[0].body, R"({"deviceId":"dev","document":"{}","id":"design-17-abc_D"})");
  EXPECT_EQ(project_path_segment("design-17-abc_D"), "design-17-abc_D");
  // The dot is escaped as well, so an id of "." or ".." cannot act as a relative step in the path.
  // The letter becomes its two UTF-8 bytes.
  EXPECT_EQ(project_path_segment("ä."), "%C3%A4%2E");
}

TEST_F(CloudProjects, AGetAndAList) {
  // kSummary has a single closing brace, so replacing it appends a member at the end. An empty
  // document is still a document and must not be taken for a missing one.
  fake.fail("GET", FakeKestro::api("/projects/p1"), 200, with(kSummary, "}", R"(,"document":""})"));
  auto empty = project_get("p1", "ws-1");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ((*empty)["document"], "");
  // The ten summary members plus the document.
  EXPECT_EQ(empty->size(), 11u);

  // An object is refused where the document should be text, even though it is valid JSON.
  fake.fail("GET", FakeKestro::api("/projects/p1"), 200, with(kSummary, "}", R"(,"document":{"v":2}})"));
  EXPECT_EQ(project_get("p1", "ws-1").error(), "ksErr.server");
  fake.fail("GET", FakeKestro::api("/projects/p1"), 200,
            with(kSummary, "}", R"(,"document":"a","document":"b"})"));
  EXPECT_EQ(project_get("p1", "ws-1").error(), "ksErr.server");

  // The second value is the expected number of projects or the error. One unreadable summary fails
  // the whole list and is not skipped, so a caller never gets a silently shortened one.
  const std::pair<std::string, std::string> lists[] = {
      {R"({"projects":[]})", "0"},
      {R"({"projects":[)" + kSummary + "," + kSummary + "]}", "2"},
      {R"({"projects":[)" + kSummary + "," + with(kSummary, R"("title":"Vår",)", "") + "]}", "ksErr.server"},
      {R"({"items":[]})", "ksErr.server"},
      {R"([])", "ksErr.server"},
  };
  for (const auto& [body, outcome] : lists) {
    fake.fail("GET", FakeKestro::api("/projects"), 200, body);
    auto list = project_list("ws-1");
    if (outcome == "ksErr.server") {
      ASSERT_FALSE(list) << body;
      EXPECT_EQ(list.error(), outcome);
    } else {
      ASSERT_TRUE(list) << list.error();
      EXPECT_EQ(std::to_string(list->size()), outcome);
    }
  }
}

TEST_F(CloudProjects, AfterARotationA401IsAnAuthFailure) {
  // Two answers are queued: the first 401 leads to a token rotation and one retry, and the second
  // 401 ends the call.
  fake.fail("POST", FakeKestro::api("/projects"), 401, "{}", 2);
  auto r = project_create("p1", "{}", "dev", "ws-1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "ksErr.auth");
  // Exactly two requests, so there is no further retry after the rotated token is refused.
  EXPECT_EQ(fake.count("POST", FakeKestro::api("/projects")), 2);
}

// Two devices push the same project: the second one's base is stale.
TEST_F(CloudProjects, RevisionsThroughTheService) {
  // The title and height checked below are taken from the document, the height from its first
  // page.
  auto created = project_create("d1", R"({"v":2,"title":"Först","pages":[{"doc":{"w":1080,"h":1350}}]})", "dev-a",
                                "ws-1");
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->status, "synced");
  EXPECT_EQ(created->project.revision, 1);
  EXPECT_EQ(created->project.title, "Först");
  EXPECT_EQ(created->project.height, 1350);

  // Creating an id that exists does not overwrite it: the answer is a conflict with the stored
  // project, still at revision 1.
  auto again = project_create("d1", "{}", "dev-b", "ws-1");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, "conflict");
  EXPECT_EQ(again->project.revision, 1);

  // The base of 1 equals the stored revision, so the push is accepted and the revision moves to 2.
  auto updated = project_update("d1", 1, R"({"v":2,"title":"Sedan"})", "dev-a", "ws-1");
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(updated->status, "synced");
  EXPECT_EQ(updated->project.revision, 2);

  // The same base of 1 is now behind revision 2. The answer shows the winning title, which lets
  // the second device see what it would have replaced.
  auto stale = project_update("d1", 1, R"({"v":2,"title":"Annan"})", "dev-b", "ws-1");
  ASSERT_TRUE(stale) << stale.error();
  EXPECT_EQ(stale->status, "conflict");
  EXPECT_EQ(stale->project.revision, 2);
  EXPECT_EQ(stale->project.title, "Sedan");

  auto got = project_get("d1", "ws-1");
  ASSERT_TRUE(got);
  // The text from the accepted push, character for character; the stale one changed nothing.
  EXPECT_EQ((*got)["document"], R"({"v":2,"title":"Sedan"})");
  auto other_workspace = project_get("d1", "ws-2");
  ASSERT_FALSE(other_workspace);
  // Projects are looked up per workspace. A read passes on this error as it is, where a push
  // answered with 404 gives ksErr.projectMissing.
  EXPECT_EQ(other_workspace.error(), "not_found");
  auto list = project_list(std::nullopt);  // the active workspace
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].revision, 2);
}

}  // namespace

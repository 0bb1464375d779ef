// The publishing reads and decisions against the fake: accounts, best times,
// draft pages and the hand-off lookup, captions, approval and return, the
// draft update, delivery and its changes, post results and recent media.
#include <gtest/gtest.h>

#include "kestro/social/accounts.hpp"
#include "kestro/social/drafts.hpp"
#include "kestro/social/insights.hpp"
#include "kestro_fixture.hpp"

namespace {

using namespace pixmora;
using namespace pixmora::kestro;
using fake::FakeKestro;
using json = nlohmann::json;

// A std::string copy of the fake's constant, so it can be joined into expected queries and put
// into JSON.
const std::string kAccount(FakeKestro::kAccountId);

// Most tests here go through app.invoke by command name, so the argument names and types the shell
// accepts are tested along with the request and the fake's rules.
class Social : public test::KestroTest {
 protected:
  void SetUp() override {
    KestroTest::SetUp();
    store(signed_in_record(clock + 3600));
  }
  // Requests to the API, the token endpoint's left out.
  int api_requests() {
    int n = 0;
    for (const auto& r : fake.requests())
      if (r.path.starts_with("/api/")) ++n;
    return n;
  }
  // The answer, or "err:" and the error string.
  json run(std::string_view command, json args) {
    // An error turns into a JSON string, which lets a table keep answers and errors in one json
    // column.
    auto out = app.invoke(command, std::move(args));
    if (!out.is_ok()) return "err:" + out.error();
    return out.value();
  }
  // Insists on exactly one request to the route, so a test that uses a route again has to call
  // fake.clear_requests() first.
  json one_body(std::string_view method, std::string_view path) {
    auto sent = fake.requests_to(method, FakeKestro::api(path));
    if (sent.size() != 1) {
      ADD_FAILURE() << sent.size() << " requests to " << path;
      // ADD_FAILURE does not leave the function, so this return keeps sent[0] from being read when
      // the list is empty.
      return nullptr;
    }
    // Parsing without exceptions: a malformed body becomes a discarded value and fails the
    // caller's comparison instead of throwing.
    return json::parse(sent[0].body, nullptr, false);
  }
  // The four leading bytes are how a JPEG file begins; the rest is filler.
  // UpdateRefusalsComeBeforeTheCoverIsSent shows that the name alone is not enough for an upload.
  std::filesystem::path jpeg(const std::string& name) {
    auto p = env.root() / name;
    test::write_file(p, std::string("\xFF\xD8\xFF\xE0", 4) + std::string(64, 'j'));
    return p;
  }
};

// --- accounts, capabilities, best times ---

TEST_F(Social, AccountReadsAndTheirChecks) {
  auto accounts = run("ks_social_accounts", {{"workspace", "ws-1"}});
  EXPECT_EQ(accounts["instagram"][0]["id"], kAccount);

  auto caps = run("ks_social_capabilities", {{"id", kAccount}, {"workspace", "ws-1"}});
  EXPECT_EQ(caps["stitch_disabled"], true);
  // A well-formed id that no account has goes to the service and gets its word back, unlike the
  // malformed ids below, which are refused without a request.
  EXPECT_EQ(run("ks_social_capabilities", {{"id", "b2c3d4e5-0000-4000-8000-00000000000f"}, {"workspace", "ws-1"}}),
            "err:unknown_account");

  fake.clear_requests();
  // Pairing each bad id with a good and an empty workspace fixes the order of the checks: the id
  // error wins even when the workspace is unusable too.
  for (const char* id : {"ab/cd", "ab_cd", ""})
    for (const char* workspace : {"ws-1", ""}) {
      SCOPED_TRACE(std::string(id) + " in " + workspace);
      EXPECT_EQ(run("ks_social_capabilities", {{"id", id}, {"workspace", workspace}}), "err:ksErr.invalidProject");
      EXPECT_EQ(run("ks_best_times", {{"accountId", id}, {"workspace", workspace}}), "err:ksErr.invalidProject");
    }
  EXPECT_EQ(run("ks_best_times", {{"accountId", kAccount}, {"workspace", "  "}}), "err:ksErr.permission");
  EXPECT_EQ(api_requests(), 0);

  // Only best times insists on an object.
  for (const char* body : {"[1,2]", "null"}) {
    // The accounts read hands on whatever JSON it gets, so a list and a null come back as they
    // are. The same bodies are ksErr.server for best_times_answer.
    fake.fail("GET", FakeKestro::api("/social/accounts"), 200, body);
    EXPECT_EQ(run("ks_social_accounts", {{"workspace", "ws-1"}}), json::parse(body));
  }
  // Another workspace's member still reads.
  EXPECT_TRUE(run("ks_social_accounts", {{"workspace", "ws-2"}}).is_object());
  EXPECT_EQ(run("ks_social_accounts", {{"workspace", "ws-9"}}), "err:ksErr.permission");
}

// The header alone decides ai_access. First the whole command runs against the fake, then
// best_times_answer gets headers and bodies directly.
TEST_F(Social, BestTimesTakeAiAccessFromTheirHeader) {
  auto best = run("ks_best_times", {{"workspace", "ws-1"}, {"accountId", kAccount}});
  EXPECT_EQ(best["ai_access"], "granted");
  EXPECT_EQ(best["timezone"], "Europe/Stockholm");
  EXPECT_EQ(best["suggestions"].size(), 3u);
  EXPECT_EQ(fake.requests_to("GET", FakeKestro::api("/social/best-times"))[0].query, "account_id=" + kAccount);
  // No header at all counts as not granted, so access is never assumed from silence.
  fake.set_social_ai_access(std::nullopt);
  EXPECT_EQ(run("ks_best_times", {{"workspace", "ws-1"}, {"accountId", kAccount}})["ai_access"], "not_granted");
  fake.set_social_ai_access("  GRANTED  ");
  EXPECT_EQ(run("ks_best_times", {{"workspace", "ws-1"}, {"accountId", kAccount}})["ai_access"], "granted");

  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    Headers headers;
    std::string body;
    json expected;
  };
  // A body that says "granted" itself is overruled by a "denied" header, and the member is added
  // when the body lacks it. A body that is not an object has nowhere to put it and is refused even
  // with a granting header.
  const Case cases[] = {
      {{}, R"({"totalPosts":3})", {{"totalPosts", 3}, {"ai_access", "not_granted"}}},
      {{{"x-quarn-social-ai-access", "granted\t"}}, "{}", {{"ai_access", "granted"}}},
      {{{"x-quarn-social-ai-access", "denied"}}, R"({"ai_access":"granted"})", {{"ai_access", "not_granted"}}},
      {{{"x-quarn-social-ai-access", "gr\xC3\xA4nted"}}, "{}", {{"ai_access", "not_granted"}}},
      {{{"x-quarn-social-ai-access", "granted"}}, "[]", "err:ksErr.server"},
      {{{"x-quarn-social-ai-access", "granted"}}, "null", "err:ksErr.server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto out = best_times_answer({json::parse(c.body), c.headers});
    EXPECT_EQ(out ? *out : json("err:" + out.error()), c.expected);
  }
}

// --- draft pages and the hand-off lookup ---

TEST_F(Social, DraftPagesClampTheLimitAndEncodeTheCursor) {
  struct Case {
    json args;
    std::string query;
  };
  // The two lengths sit on either side of the cursor limit. 512 characters are sent whole; 513 are
  // not cut, since part of a cursor means nothing, but dropped, which asks for the first page.
  const std::string c512(512, 'c'), c513(513, 'c');
  // The limit defaults to 25 and is held within 1 to 100, so 0 asks for 1 and 1000 for 100. The
  // cursor is form-encoded: a space becomes +, a plus %2B and ~ %7E, while * - . _ stay as they
  // are.
  const Case cases[] = {
      {json::object(), "limit=25"},
      {{{"limit", nullptr}}, "limit=25"},
      {{{"limit", 0}}, "limit=1"},
      {{{"limit", 1000}}, "limit=100"},
      {{{"limit", 100}}, "limit=100"},
      {{{"cursor", "a+b/c=d e"}}, "limit=25&cursor=a%2Bb%2Fc%3Dd+e"},
      {{{"cursor", ""}}, "limit=25"},
      {{{"cursor", c513}}, "limit=25"},
      {{{"cursor", c512}}, "limit=25&cursor=" + c512},
      {{{"cursor", "\xC3\xA5*-._~"}}, "limit=25&cursor=%C3%A5*-._%7E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    fake.clear_requests();
    fake.fail("GET", FakeKestro::api("/social-drafts"), 200, R"({"drafts":[],"next_cursor":null})");
    // The row is const, so the workspace is added to a copy; it does not appear in the query.
    json args = c.args;
    args["workspace"] = "ws-1";
    EXPECT_EQ(run("ks_social_drafts", args)["next_cursor"], nullptr);
    auto sent = fake.requests_to("GET", FakeKestro::api("/social-drafts"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, c.query);
  }
  // A negative limit is the shell's refusal.
  EXPECT_TRUE(run("ks_social_drafts", {{"workspace", "ws-1"}, {"limit", -1}}).get<std::string>().starts_with("err:invalid args"));
}

TEST_F(Social, DraftPagesFollowTheServiceCursor) {
  // Three drafts with a page size of 2 give pages of two and one. The ws-2 draft is added last, so
  // if the workspace were ignored it would come first and push "Post 2" out of place.
  for (int i = 0; i < 3; ++i) fake.add_social_draft("ws-1", {{"title", "Post " + std::to_string(i)}});
  fake.add_social_draft("ws-2", {{"title", "Elsewhere"}});
  auto first = run("ks_social_drafts", {{"workspace", "ws-1"}, {"limit", 2}});
  ASSERT_EQ(first["drafts"].size(), 2u);
  EXPECT_EQ(first["drafts"][0]["title"], "Post 2");  // newest first
  // The cursor goes back just as the first page gave it, and a null next_cursor marks the last
  // page.
  auto second = run("ks_social_drafts", {{"workspace", "ws-1"}, {"limit", 2}, {"cursor", first["next_cursor"]}});
  ASSERT_EQ(second["drafts"].size(), 1u);
  EXPECT_EQ(second["drafts"][0]["title"], "Post 0");
  EXPECT_EQ(second["next_cursor"], nullptr);
  // An unknown cursor is the service's refusal to make; it is not quietly turned into the first
  // page the way an overlong one is.
  EXPECT_EQ(run("ks_social_drafts", {{"workspace", "ws-1"}, {"cursor", "stale"}}), "err:invalid_cursor");
}

// Three outcomes have to stay apart: a draft that was found, null when the service knows no such
// hand-off, and ksErr.deletedDraft when there was one and it has been deleted.
TEST_F(Social, HandOffLookup) {
  std::string id = fake.add_social_draft("ws-1", {{"client_handoff_id", "post 1 \xC3\xA5"},
                                                  {"media_urls", {"https://m/1.jpg", "https://m/2.jpg"}}});
  auto found = run("ks_social_handoff", {{"clientId", "post 1 \xC3\xA5"}, {"workspace", "ws-1"}});
  EXPECT_EQ(found, json({{"id", id}, {"urls", {"https://m/1.jpg", "https://m/2.jpg"}}}));
  // The fake files the request under the {} pattern, and its path shows the encoding: "post 1 å"
  // is sent as post+1+%C3%A5.
  EXPECT_EQ(fake.requests_to("GET", FakeKestro::api("/social-drafts/handoffs/{}"))[0].path,
            FakeKestro::api("/social-drafts/handoffs/post+1+%C3%A5"));
  EXPECT_EQ(run("ks_social_handoff", {{"clientId", "post 2"}, {"workspace", "ws-1"}}), nullptr);
  fake.delete_social_draft(id);
  EXPECT_EQ(run("ks_social_handoff", {{"clientId", "post 1 \xC3\xA5"}, {"workspace", "ws-1"}}), "err:ksErr.deletedDraft");

  struct Case {
    int status;
    std::string body;
    json expected;
  };
  // A found answer needs a string id and a list of strings as urls, and extra members are dropped.
  // Null takes both the 404 status and the word handoff_not_found: the same word on a 503 is a
  // server error, and a 404 with plain not_found stays an error, so a failed lookup is not taken
  // for a missing draft.
  const Case cases[] = {
      {200, R"({"id":"ab"})", "err:ksErr.server"},
      {200, R"({"id":"ab","urls":[1]})", "err:ksErr.server"},
      {200, R"({"id":7,"urls":[]})", "err:ksErr.server"},
      {200, R"([])", "err:ksErr.server"},
      {200, R"({"id":"ab","urls":["u"],"more":1})", {{"id", "ab"}, {"urls", {"u"}}}},
      {404, R"({"error":"handoff_not_found"})", nullptr},
      {410, R"({"error":"handoff_deleted"})", "err:ksErr.deletedDraft"},
      {404, R"({"error":"not_found"})", "err:not_found"},
      {503, R"({"error":"handoff_not_found"})", "err:ksErr.server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fake.fail("GET", FakeKestro::api("/social-drafts/handoffs/h1"), c.status, c.body);
    ::testing::internal::CaptureStderr();
    // Stderr is captured around the call so that whatever a row such as the 503 logs stays out of
    // the test output.
    EXPECT_EQ(run("ks_social_handoff", {{"clientId", "h1"}, {"workspace", "ws-1"}}), c.expected);
    ::testing::internal::GetCapturedStderr();
  }
  // An empty id would name the collection: refused, nothing sent.
  fake.clear_requests();
  EXPECT_EQ(run("ks_social_handoff", {{"clientId", ""}, {"workspace", "ws-1"}}), "err:invalid_request");
  EXPECT_EQ(api_requests(), 0);
}

// --- captions ---

TEST(CaptionRequest, KeepsOnlyKnownMembersInBounds) {
  // Trimming comes before the cut: three spaces and 2500 letters give 2000 letters, where cutting
  // first would leave 1997.
  const std::string a2500(2500, 'a'), a2000(2000, 'a');
  // 300 bytes in all, cut below to 200, which is 100 whole characters with none split in the
  // middle.
  std::string long_word;
  for (int i = 0; i < 150; ++i) long_word += "\xC3\xA5";  // 150 characters of two bytes
  struct Case {
    json request;
    json body;
  };
  // Blank texts, non-strings and unknown members are left out without an error, and a request that
  // is no object becomes an empty one. Text is trimmed at its ends but keeps inner spaces. mode
  // and target must match a known word exactly, so "Generate", " generate" and "sv-SE" are dropped
  // where "hashtags" and "en" stay.
  const Case cases[] = {
      {{{"topic", "   " + a2500}}, {{"topic", a2000}}},
      {{{"tone", long_word}}, {{"tone", long_word.substr(0, 200)}}},
      {{{"tone", "   "}, {"topic", 12}}, json::object()},
      {{{"draft", " keep inner  spaces "}}, {{"draft", "keep inner  spaces"}}},
      {{{"mode", "Generate"}}, json::object()},
      {{{"mode", " generate"}}, json::object()},
      {{{"mode", "hashtags"}}, {{"mode", "hashtags"}}},
      {{{"target", "sv-SE"}}, json::object()},
      {{{"target", "en"}}, {{"target", "en"}}},
      {{{"topic", "Owls"}, {"model", "x"}, {"credits", 99}}, {{"topic", "Owls"}}},
      {nullptr, json::object()},
      {"topic", json::object()},
      {json::array({1}), json::object()},
  };
  for (const auto& c : cases) EXPECT_EQ(caption_request(c.request), c.body) << c.request.dump();
}

TEST_F(Social, CaptionSuggestionsSendTheCleanedRequest) {
  auto answer = run("ks_caption_suggestion", {{"workspace", "ws-1"}, {"request", {{"topic", " Owls "}, {"x", 1}}}});
  // The fake's caption repeats the topic it received, so this also shows that the spaces around
  // "Owls" were gone before sending.
  EXPECT_EQ(answer["caption"], "All about Owls.");
  EXPECT_EQ(one_body("POST", "/social/caption-suggestions"), json({{"topic", "Owls"}}));
  fake.clear_requests();
  // A null request is still sent, as an empty object.
  run("ks_caption_suggestion", {{"workspace", "ws-1"}, {"request", nullptr}});
  EXPECT_EQ(one_body("POST", "/social/caption-suggestions"), json::object());

  fake.fail("POST", FakeKestro::api("/social/caption-suggestions"), 500, R"({"error":"caption_generation_failed"})");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run("ks_caption_suggestion", {{"workspace", "ws-1"}, {"request", {{"topic", "x"}}}}),
            "err:caption_generation_failed");
  // This refusal comes with a 500 yet is an expected answer, so it must leave no log line, as in
  // the frame's status table.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// --- approval and return ---

TEST_F(Social, ReturnNotesAreTrimmedAndCut) {
  std::string id = fake.add_social_draft("ws-1", {{"status", "review"}});
  std::string letters(500, 'n'), multibyte;
  // 600 characters of two bytes make 1200 bytes, enough to tell a limit in characters from one in
  // bytes.
  for (int i = 0; i < 600; ++i) multibyte += "\xC3\xA5";
  struct Case {
    std::string note;
    std::string sent;  // empty: nothing may be sent
  };
  // The limit is 500 characters: the two-byte note keeps 1000 of its 1200 bytes. Trimming comes
  // first, so ten leading spaces cost none of the 500 letters, and a note of whitespace alone
  // counts as missing.
  const Case cases[] = {
      {std::string(600, 'x'), std::string(500, 'x')},
      {std::string(10, ' ') + letters, letters},
      {multibyte, multibyte.substr(0, 1000)},
      {" \n\t \n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note.substr(0, 20));
    fake.clear_requests();
    fake.fail("POST", FakeKestro::api("/social-drafts/" + id + "/reject"), 200, "{}");
    auto out = run("ks_return_social_draft", {{"id", id}, {"workspace", "ws-1"}, {"note", c.note}, {"expectedContent", nullptr}});
    if (c.sent.empty()) {
      EXPECT_EQ(out, "err:return_note_missing");
      EXPECT_EQ(api_requests(), 0);
    } else {
      EXPECT_EQ(out, json::object());
      EXPECT_EQ(one_body("POST", "/social-drafts/" + id + "/reject"), json({{"reason", c.sent}, {"expected_content", nullptr}}));
    }
  }
  // The blank note sent nothing, so the answer prepared for it is still waiting; this drops it
  // before the calls that follow.
  fake.clear_faults();
  // A bad id is told before a blank note; a blank note before a blank workspace.
  EXPECT_EQ(run("ks_return_social_draft", {{"id", "abg"}, {"workspace", "ws-1"}, {"note", " "}, {"expectedContent", nullptr}}),
            "err:ksErr.invalidProject");
  // Both the note and the workspace are blank here, and the note's error wins.
  EXPECT_EQ(run("ks_return_social_draft", {{"id", id}, {"workspace", " "}, {"note", " "}, {"expectedContent", nullptr}}),
            "err:return_note_missing");
}

// Both decisions share one request path but name a missing route differently, approval_unsupported
// or return_unsupported, so the user can be told which action the service lacks.
TEST_F(Social, ApprovalAndReturnAnswers) {
  struct Case {
    int status;
    std::string body;
    json approve, give_back;
  };
  // A 404 counts as a missing route when its body has no error word or names the route; not_found
  // is passed on. An empty 200 or 204 is a success with a null answer. approval_required turns
  // into ksErr.permission here, unlike in the delivery commands.
  const Case cases[] = {
      {404, "<html>", "err:approval_unsupported", "err:return_unsupported"},
      {404, R"({"error":"Route_Not_Found"})", "err:approval_unsupported", "err:return_unsupported"},
      {404, R"({"error":"not_found"})", "err:not_found", "err:not_found"},
      {403, R"({"code":"approval_required"})", "err:ksErr.permission", "err:ksErr.permission"},
      {409, R"({"error":"content_changed"})", "err:content_changed", "err:content_changed"},
      {200, "", nullptr, nullptr},
      {204, "", nullptr, nullptr},
  };
  // No such draft is added to the fake: every answer in this test is prepared, so the id only has
  // to be well formed.
  const std::string id = "ab-12";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + c.body);
    fake.fail("POST", FakeKestro::api("/social-drafts/" + id + "/approve"), c.status, c.body);
    fake.fail("POST", FakeKestro::api("/social-drafts/" + id + "/reject"), c.status, c.body);
    EXPECT_EQ(run("ks_approve_social_draft", {{"id", id}, {"workspace", "ws-1"}, {"expectedContent", nullptr}}), c.approve);
    EXPECT_EQ(run("ks_return_social_draft", {{"id", id}, {"workspace", "ws-1"}, {"note", "Fix the title"}, {"expectedContent", nullptr}}),
              c.give_back);
  }
  fake.clear_requests();
  fake.fail("POST", FakeKestro::api("/social-drafts/" + id + "/approve"), 200, "{}");
  run("ks_approve_social_draft", {{"id", id}, {"workspace", "ws-1"}, {"expectedContent", nullptr}});
  // A null expectedContent is written out as null and not left out of the body.
  EXPECT_EQ(one_body("POST", "/social-drafts/" + id + "/approve").dump(), R"({"expected_content":null})");
}

// The service decides rights: a member's approval is refused, an owner's passes,
// and a changed draft is not approved on what the reviewer saw before.
TEST_F(Social, ApprovalAgainstTheServiceRules) {
  std::string mine = fake.add_social_draft("ws-1", {{"status", "review"}, {"title", "Owls"}, {"caption", "Night"}});
  std::string theirs = fake.add_social_draft("ws-2", {{"status", "review"}});
  EXPECT_EQ(run("ks_approve_social_draft", {{"id", theirs}, {"workspace", "ws-2"}, {"expectedContent", nullptr}}),
            "err:ksErr.permission");
  // Must agree with the draft as added above, including the null format and the empty media list
  // it was never given.
  json seen = {{"title", "Owls"}, {"caption", "Night"}, {"format", nullptr}, {"media_urls", json::array()}};
  // One differing member is enough for content_changed, and the refused attempt leaves the draft
  // in review, so the next approval with the right content still passes.
  json stale = seen;
  stale["title"] = "Owls!";
  EXPECT_EQ(run("ks_approve_social_draft", {{"id", mine}, {"workspace", "ws-1"}, {"expectedContent", stale}}),
            "err:content_changed");
  EXPECT_EQ(run("ks_approve_social_draft", {{"id", mine}, {"workspace", "ws-1"}, {"expectedContent", seen}})["status"],
            "approved");
  EXPECT_EQ(run("ks_approve_social_draft", {{"id", mine}, {"workspace", "ws-1"}, {"expectedContent", seen}}),
            "err:already_approved");
  // An approved draft can still be returned. The note arrives without its outer spaces, as the
  // stored reason shows.
  auto back = run("ks_return_social_draft", {{"id", mine}, {"workspace", "ws-1"}, {"note", "  Brighter cover  "}, {"expectedContent", seen}});
  EXPECT_EQ(back["status"], "rejected");
  EXPECT_EQ(back["reject_reason"], "Brighter cover");
}

// --- the update ---

TEST(DraftPatchBody, KeepsOnlyTheMembersAnUpdateMayChange) {
  const json expected = {{"title", "Old"}};
  struct Case {
    json patch;
    json body;  // a string: the error
  };
  // A patch must be an object whose expected_content is an object too; without it the service
  // could not notice that the draft had changed since it was read. Names are matched by case, so
  // "Title" is dropped along with status, while a null or an empty list is kept, being a value to
  // set and not a missing one.
  const Case cases[] = {
      {json::array(), "invalid_request"},
      {"title", "invalid_request"},
      {nullptr, "invalid_request"},
      {{{"title", "New"}}, "invalid_request"},
      {{{"title", "New"}, {"expected_content", nullptr}}, "invalid_request"},
      {{{"title", "New"}, {"expected_content", "Old"}}, "invalid_request"},
      {{{"title", "New"}, {"status", "published"}, {"Title", "x"}, {"expected_content", expected}},
       {{"title", "New"}, {"expected_content", expected}}},
      {{{"alt_text", nullptr}, {"user_tags", json::array()}, {"expected_content", expected}},
       {{"alt_text", nullptr}, {"user_tags", json::array()}, {"expected_content", expected}}},
  };
  for (const auto& c : cases) {
    auto body = draft_patch_body(c.patch);
    // The error is wrapped as a JSON string so that it fits the same column as a body.
    EXPECT_EQ(body ? *body : json(body.error()), c.body) << c.patch.dump();
  }
}

// The calls build on one another: the title set with the empty cover path is what makes the later
// update with the old content fail with content_changed.
TEST_F(Social, UpdatesSendThePatchAndTheCover) {
  std::string id = fake.add_social_draft("ws-1", {{"title", "Owls"}, {"caption", "Night"}});
  json seen = {{"title", "Owls"}, {"caption", "Night"}};
  auto cover = jpeg("cover.jpg");

  // A cover media id of the patch is sent as given without a cover path…
  auto kept = run("ks_update_social_draft", {{"id", id}, {"workspace", "ws-1"},
                                             {"patch", {{"cover_media_id", "77"}, {"x", 1}, {"expected_content", seen}}}});
  EXPECT_EQ(kept["cover_media_id"], "77");
  EXPECT_EQ(one_body("PATCH", "/social-drafts/" + id), json({{"cover_media_id", "77"}, {"expected_content", seen}}));
  // …and replaced by the uploaded cover's; an empty path uploads nothing.
  fake.clear_requests();
  // The upload has to come before the PATCH, because the PATCH carries the media id it returns.
  // That id replaces the patch's "77", and the same one shows in the answer and in the sent body.
  auto replaced = run("ks_update_social_draft", {{"id", id}, {"workspace", "ws-1"}, {"coverPath", cover.string()},
                                                 {"patch", {{"cover_media_id", "77"}, {"expected_content", seen}}}});
  ASSERT_EQ(fake.multipart_uploads().size(), 1u);
  EXPECT_NE(replaced["cover_media_id"], "77");
  EXPECT_EQ(replaced["cover_media_id"], one_body("PATCH", "/social-drafts/" + id)["cover_media_id"]);
  run("ks_update_social_draft", {{"id", id}, {"workspace", "ws-1"}, {"coverPath", ""},
                                 {"patch", {{"title", "Owls 2"}, {"expected_content", seen}}}});
  // Still the one upload from the call before, so the empty cover path sent none.
  EXPECT_EQ(fake.multipart_uploads().size(), 1u);

  // The service's refusals pass through.
  EXPECT_EQ(run("ks_update_social_draft", {{"id", id}, {"workspace", "ws-1"}, {"patch", {{"title", "x"}, {"expected_content", seen}}}}),
            "err:content_changed");
  // Matches the title as it now stands, so the next update gets past the content check and is
  // refused for having nothing else in its patch.
  json now = {{"title", "Owls 2"}};
  EXPECT_EQ(run("ks_update_social_draft", {{"id", id}, {"workspace", "ws-1"}, {"patch", {{"expected_content", now}}}}),
            "err:nothing_to_change");
}

// A refused update must not leave an uploaded cover behind, so id, patch, workspace and file are
// all checked before the first request.
TEST_F(Social, UpdateRefusalsComeBeforeTheCoverIsSent) {
  auto cover = jpeg("cover.jpg");
  // Has the name of a picture and the content of a text, so the refusal shows that the bytes are
  // looked at and not the extension.
  auto text = env.root() / "notes.jpg";
  test::write_file(text, "just some words, not a picture");
  // Valid as it stands, since an empty object is enough for expected_content; the rows that use it
  // therefore get as far as the check they are about.
  json patch = {{"title", "x"}, {"expected_content", json::object()}};
  struct Case {
    json args;
    std::string error;
  };
  // The first row has a bad id and a null patch, and the id's error wins. The second pairs a good
  // cover with a bad patch, which must be noticed before the cover is uploaded.
  const Case cases[] = {
      {{{"id", "ab_1"}, {"workspace", "ws-1"}, {"patch", nullptr}}, "ksErr.invalidProject"},
      {{{"id", "ab-1"}, {"workspace", "ws-1"}, {"patch", json::array()}, {"coverPath", cover.string()}}, "invalid_request"},
      // Without a workspace the cover would land in the service's default one.
      {{{"id", "ab-1"}, {"workspace", "  "}, {"patch", patch}, {"coverPath", cover.string()}}, "ksErr.permission"},
      {{{"id", "ab-1"}, {"workspace", "ws-1"}, {"patch", patch}, {"coverPath", text.string()}}, "unsupported_media"},
      {{{"id", "ab-1"}, {"workspace", "ws-1"}, {"patch", patch}, {"coverPath", (env.root() / "gone.jpg").string()}},
       "err.fileMissing"},
  };
  for (const auto& c : cases) EXPECT_EQ(run("ks_update_social_draft", c.args), "err:" + c.error) << c.args.dump();
  EXPECT_EQ(api_requests(), 0);

  // A cover upload answered without an id sends no PATCH.
  fake.fail("POST", FakeKestro::api("/media/upload"), 200, R"({"url":"https://m.example/c.jpg"})");
  EXPECT_EQ(run("ks_update_social_draft", {{"id", "ab-1"}, {"workspace", "ws-1"}, {"patch", patch}, {"coverPath", cover.string()}}),
            "err:ksErr.server");
  // Without a media id the PATCH would save the other changes and lose the cover, so the update
  // stops after the upload.
  EXPECT_EQ(fake.count("PATCH", FakeKestro::api("/social-drafts/ab-1")), 0);
}

// --- delivery ---

TEST_F(Social, DeliveryReadsPublishesAndMovesOnWithTheClock) {
  std::string id = fake.add_social_draft("ws-1", {{"title", "Owls"}, {"caption", "Night"}, {"media_urls", {"https://m/1.jpg"}}});
  // The payload decides the request: null or left out reads the state with a GET, an object is
  // sent with a POST.
  auto state = run("ks_social_delivery", {{"id", id}, {"workspace", "ws-1"}, {"payload", nullptr}});
  EXPECT_EQ(state["post"]["status"], "draft");
  EXPECT_EQ(fake.count("GET", FakeKestro::api("/social-drafts/" + id + "/delivery")), 1);

  json seen = {{"title", "Owls"}, {"caption", "Night"}, {"format", nullptr}, {"media_urls", {"https://m/1.jpg"}}};
  // Its expected_content has to agree with the draft above, or the service would refuse to publish
  // it.
  json publish = {{"action", "publish"}, {"confirmed", true}, {"account_id", kAccount}, {"targets", json::array()},
                  {"expected_content", seen}};
  auto queued = run("ks_social_delivery", {{"id", id}, {"workspace", "ws-1"}, {"payload", publish}});
  EXPECT_EQ(queued["post"]["status"], "queued");
  EXPECT_EQ(one_body("POST", "/social-drafts/" + id + "/delivery"), publish);  // unchanged
  // Asking again while the post is queued is refused, so a repeated click does not publish twice.
  EXPECT_EQ(run("ks_social_delivery", {{"id", id}, {"workspace", "ws-1"}, {"payload", publish}}), "err:delivery_in_progress");
  // The fake moves a delivery on by the fixture clock: one step takes it from queued to
  // scheduling, a second to published. No test has to wait.
  clock += FakeKestro::kDeliveryStepSeconds;
  EXPECT_EQ(run("ks_social_delivery", {{"id", id}, {"workspace", "ws-1"}})["post"]["status"], "scheduling");
  clock += FakeKestro::kDeliveryStepSeconds;
  auto done = run("ks_social_delivery", {{"id", id}, {"workspace", "ws-1"}});
  EXPECT_EQ(done["post"]["status"], "published");
  EXPECT_EQ(done["targets"][0]["status"], "published");
  EXPECT_TRUE(done["post"]["post_url"].is_string());
  EXPECT_EQ(run("ks_social_delivery", {{"id", id}, {"workspace", "ws-1"}, {"payload", publish}}), "err:already_published");
  // The accepted publish and the two refused ones; the reads in between are GETs and do not count.
  EXPECT_EQ(fake.delivery_posts(), 3);

  // A failure the channel reports.
  std::string other = fake.add_social_draft("ws-1", {{"media_urls", {"https://m/2.jpg"}}});
  // Puts the fake's delivery straight into the failed state, as there is no publish call here that
  // would lead to it.
  fake.set_delivery(other, "failed", "The account needs a new sign-in");
  auto failed = run("ks_social_delivery", {{"id", other}, {"workspace", "ws-1"}});
  EXPECT_EQ(failed["post"]["error_msg"], "The account needs a new sign-in");
  EXPECT_EQ(failed["targets"][0]["status"], "failed");
}

TEST_F(Social, SchedulingCancelAndReschedule) {
  std::string id = fake.add_social_draft("ws-1", {{"media_urls", {"https://m/1.jpg"}}});
  // Formats a time relative to the fixture clock, not the machine's, as UTC with fixed
  // milliseconds. The text takes 24 characters and a terminator, which fits the 32.
  auto at = [&](std::int64_t offset) {
    std::time_t t = static_cast<std::time_t>(clock + offset);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%S.000Z", std::gmtime(&t));
    return std::string(out);
  };
  // 60 seconds before the clock, so the service refuses it; the same payload with a time an hour
  // ahead is then accepted.
  json schedule = {{"action", "schedule"}, {"confirmed", true}, {"targets", json::array()}, {"scheduled_at", at(-60)}};
  EXPECT_EQ(run("ks_social_delivery", {{"id", id}, {"workspace", "ws-1"}, {"payload", schedule}}), "err:past_schedule");
  schedule["scheduled_at"] = at(3600);
  EXPECT_EQ(run("ks_social_delivery", {{"id", id}, {"workspace", "ws-1"}, {"payload", schedule}})["post"]["status"], "scheduled");
  // The steps depend on their order: rescheduling needs a scheduled post, and cancelling takes it
  // back to a draft, so a second cancel finds nothing scheduled.
  auto moved = run("ks_social_delivery_change", {{"id", id}, {"workspace", "ws-1"}, {"action", "reschedule"},
                                                 {"payload", {{"scheduled_at", at(7200)}}}});
  EXPECT_EQ(moved["post"]["scheduled_at"], at(7200));
  EXPECT_EQ(run("ks_social_delivery_change", {{"id", id}, {"workspace", "ws-1"}, {"action", "cancel"}, {"payload", json::object()}})["post"]["status"],
            "draft");
  EXPECT_EQ(run("ks_social_delivery_change", {{"id", id}, {"workspace", "ws-1"}, {"action", "cancel"}, {"payload", json::object()}}),
            "err:not_scheduled");
  // A scheduled post goes out at its time.
  run("ks_social_delivery", {{"id", id}, {"workspace", "ws-1"}, {"payload", schedule}});
  // The clock has stood still so far, so the schedule's time is 3600 seconds ahead. The two
  // further steps are those a delivery takes from queued to published.
  clock += 3600 + 2 * FakeKestro::kDeliveryStepSeconds;
  EXPECT_EQ(run("ks_social_delivery", {{"id", id}, {"workspace", "ws-1"}})["post"]["status"], "published");
}

TEST_F(Social, DeliveryChecksAndRefusals) {
  EXPECT_EQ(run("ks_social_delivery", {{"id", "ab 1"}, {"workspace", "ws-1"}}), "err:ksErr.invalidProject");
  // The action must match exactly. It ends up in the request path, so an unknown word is refused
  // before anything is sent.
  for (const char* action : {"Cancel", "stop", ""})
    EXPECT_EQ(run("ks_social_delivery_change", {{"id", "ab-1"}, {"workspace", "ws-1"}, {"action", action}, {"payload", nullptr}}),
              "err:invalid_request")
        << action;
  EXPECT_EQ(run("ks_social_delivery_change", {{"id", "ab-1"}, {"workspace", "   "}, {"action", "cancel"}, {"payload", nullptr}}),
            "err:ksErr.permission");
  EXPECT_EQ(api_requests(), 0);

  // A member may not publish: the service says so.
  std::string theirs = fake.add_social_draft("ws-2", {{"media_urls", {"https://m/1.jpg"}}});
  // Delivery passes approval_required on, where approving a draft under the same lack of rights
  // gives ksErr.permission.
  EXPECT_EQ(run("ks_social_delivery", {{"id", theirs}, {"workspace", "ws-2"}, {"payload", {{"action", "publish"}, {"confirmed", true}}}}),
            "err:approval_required");
  // Reads the draft back to show that the refused publish changed nothing; reading is open to a
  // member.
  EXPECT_EQ(run("ks_social_delivery", {{"id", theirs}, {"workspace", "ws-2"}})["post"]["status"], "draft");

  fake.clear_requests();
  // An empty object is still a payload and goes out as a POST; null would have read the state
  // instead. The answer is left unchecked, as the sent body is the point.
  run("ks_social_delivery", {{"id", "ab-1"}, {"workspace", "ws-1"}, {"payload", json::object()}});
  EXPECT_EQ(one_body("POST", "/social-drafts/ab-1/delivery"), json::object());

  struct Case {
    int status;
    std::string body;
    json expected;
  };
  // A known word is found inside a longer text, so "draft is not_published yet" gives
  // not_published. A missing route is ksErr.unsupported here, and an empty 204 is an error because
  // these commands must return the delivery state.
  const Case cases[] = {
      {403, R"({"code":"approval_required"})", "err:approval_required"},
      {403, R"({"error":"nope"})", "err:ksErr.permission"},
      {404, "<html>", "err:ksErr.unsupported"},
      {404, R"({"error":"not_found"})", "err:not_found"},
      {409, R"({"error":"draft is not_published yet"})", "err:not_published"},
      {409, R"({"error":"past_schedule"})", "err:past_schedule"},
      {204, "", "err:ksErr.server"},
      {200, "{}", json::object()},
  };
  // Ends in the action's name, so it has to agree with the "reschedule" passed in the calls below.
  const std::string path = FakeKestro::api("/social-drafts/ab-1/delivery/reschedule");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + c.body);
    fake.fail("POST", path, c.status, c.body);
    EXPECT_EQ(run("ks_social_delivery_change", {{"id", "ab-1"}, {"workspace", "ws-1"}, {"action", "reschedule"}, {"payload", nullptr}}),
              c.expected);
  }
  // One resend after a 401; a second 401 is the answer.
  fake.expire_access_tokens();
  fake.fail("POST", path, 200, "{}", 1);
  fake.clear_requests();
  EXPECT_EQ(run("ks_social_delivery_change", {{"id", "ab-1"}, {"workspace", "ws-1"}, {"action", "reschedule"}, {"payload", nullptr}}),
            json::object());
  // Two answers, one for the first send and one for the resend; with a single 401 the resend would
  // get past it and the call would not end in ksErr.auth.
  fake.fail("POST", path, 401, "{}", 2);
  EXPECT_EQ(run("ks_social_delivery_change", {{"id", "ab-1"}, {"workspace", "ws-1"}, {"action", "reschedule"}, {"payload", nullptr}}),
            "err:ksErr.auth");
}

// --- post results and recent media ---

class CannedGet final : public insights::SocialGet {
 public:
  // Stands in for the authorised request, so the insights functions can be tested without a token
  // or HTTP. It gives the same answer every time and notes what was asked, with the workspace
  // after an @.
  Result<insights::Answer> get(const std::string& path, const std::string& workspace) override {
    paths.push_back(path + " @" + workspace);
    return answer;
  }
  // Status, body and the AI access header, here a plain success with no header.
  insights::Answer answer{200, "{}", std::nullopt};
  // Filled when a request is made, so a length that stays the same proves that a call was refused
  // before sending.
  std::vector<std::string> paths;
};

TEST(PostInsights, FixedAnswerShape) {
  const json none = nullptr;
  struct Case {
    std::string body;
    json expected;  // a string: the error
  };
  // Every answer has all eight members, null where the service gave no usable number. Halves round
  // up, so 12.5 gives 13 and 2.5 gives 3, and 0.49 gives 0. Negative numbers, strings and booleans
  // are null. 1e30 is held at 18446744073709551615, the largest 64-bit value. When insights is not
  // an object the figures are read from the outer level.
  const Case cases[] = {
      {R"({"insights":{"reach":12.5,"likes":-1,"plays":"7"},"updated_at":"2026-12-01T10:00:00Z"})",
       {{"ai_access", "not_granted"}, {"comments", none}, {"likes", none}, {"plays", none}, {"reach", 13},
        {"saves", none}, {"shares", none}, {"updated_at", "2026-12-01T10:00:00Z"}}},
      {R"({"reach":2.5,"insights":[1],"saves":0,"shares":true})",
       {{"ai_access", "not_granted"}, {"comments", none}, {"likes", none}, {"plays", none}, {"reach", 3},
        {"saves", 0}, {"shares", none}, {"updated_at", none}}},
      {R"({"reach":1e30,"comments":18446744073709551615,"likes":0.49})",
       {{"ai_access", "not_granted"}, {"comments", 18446744073709551615ull}, {"likes", 0}, {"plays", none},
        {"reach", 18446744073709551615ull}, {"saves", none}, {"shares", none}, {"updated_at", none}}},
      // A present value that is not a string wins over the outer string.
      {R"({"insights":{"updated_at":5},"updated_at":"2026-01-01T00:00:00Z"})",
       {{"ai_access", "not_granted"}, {"comments", none}, {"likes", none}, {"plays", none}, {"reach", none},
        {"saves", none}, {"shares", none}, {"updated_at", none}}},
      {"[]", "ksErr.server"},
      {"", "ksErr.server"},
  };
  for (const auto& c : cases) {
    auto out = insights::insights_answer({200, c.body, std::nullopt});
    EXPECT_EQ(out ? *out : json(out.error()), c.expected) << c.body;
  }
  // The third member is the header's value, read as social_ai_access does: outer spaces and case
  // do not matter.
  auto granted = insights::insights_answer({200, "{}", " Granted "});
  EXPECT_EQ((*granted)["ai_access"], "granted");
  // Members are written in their fixed order.
  EXPECT_EQ(insights::insights_answer({200, "{}", std::nullopt})->dump().substr(0, 30), R"({"ai_access":"not_granted","co)");
}

TEST(PostInsights, Refusals) {
  struct Case {
    int status;
    std::string body, error;
  };
  // For 403 and 429 the status decides and the body's word is ignored. A 404 keeps
  // insights_unavailable and unknown_account, but another word such as "gone" means the service
  // has no such route. On a 409 a known word is found even in text that is not JSON.
  const Case cases[] = {
      {401, "{}", "ksErr.auth"},
      {403, R"({"error":"not_found"})", "ksErr.permission"},
      {404, R"({"error":"insights_unavailable"})", "insights_unavailable"},
      {404, R"({"error":"unknown_account"})", "unknown_account"},
      {404, R"({"error":"gone"})", "ksErr.unsupported"},
      {404, "not json", "ksErr.unsupported"},
      {409, "it is not_published", "not_published"},
      {409, R"({"error":"draft_locked"})", "draft_locked"},
      {429, R"({"error":"not_published"})", "ksErr.busy"},
  };
  for (const auto& c : cases) {
    auto out = insights::insights_answer({static_cast<std::uint16_t>(c.status), c.body, std::nullopt});
    ASSERT_FALSE(out) << c.body;
    EXPECT_EQ(out.error(), c.error) << c.status << " " << c.body;
  }
}

TEST(RecentMedia, ListsAndLimits) {
  // Ten more than the 50 items an answer may hold, all with numeric ids, which are accepted.
  json sixty = json::array();
  for (int i = 0; i < 60; ++i) sixty.push_back({{"id", i}});
  // Just the last entry counts: the others have a null, boolean or object id, no id at all, or are
  // not objects.
  json mixed = json::array({{{"id", nullptr}}, {{"id", true}}, {{"id", {{"a", 1}}}}, json::object(), 7, "x", {{"id", "a"}}});
  struct Case {
    json body;
    std::size_t items;  // or SIZE_MAX for "ksErr.server"
  };
  // The list may be the body itself or sit under items, media or data. A member of the right name
  // that is not a list is passed over, so the object under items gives way to the two entries in
  // data. Two lists are not joined, and with no list at all the answer is an error.
  const Case cases[] = {
      {sixty, 50},
      {mixed, 1},
      {{{"items", {{"a", 1}}}, {"data", {{{"id", 4}}, {{"id", 5}}}}}, 2},
      {{{"media", {{{"id", "m"}}}}, {"data", {{{"id", 4}}}}}, 1},
      {{{"items", "none"}}, SIZE_MAX},
      {"[", SIZE_MAX},
  };
  for (const auto& c : cases) {
    // A string is used as the raw body, which lets the table hold "[", text that is not valid
    // JSON; other values are written out as JSON first.
    auto out = insights::recent_media_answer({200, c.body.is_string() ? c.body.get<std::string>() : c.body.dump(), std::nullopt});
    if (c.items == SIZE_MAX) {
      ASSERT_FALSE(out) << c.body.dump();
      EXPECT_EQ(out.error(), "ksErr.server");
    } else {
      ASSERT_TRUE(out) << c.body.dump();
      EXPECT_EQ((*out)["items"].size(), c.items) << c.body.dump();
    }
  }
  CannedGet get;
  // An empty list is a good answer, so the calls succeed and what matters is the path each one
  // asked for.
  get.answer.body = "[]";
  // The limit is held within 1 to 50 and is 30 when none is given, so the service is not asked for
  // more than the answer would keep.
  for (auto [limit, query] : std::vector<std::pair<std::optional<std::uint32_t>, std::string>>{
           {0, "limit=1"}, {500, "limit=50"}, {std::nullopt, "limit=30"}, {7, "limit=7"}})
    ASSERT_TRUE(insights::recent_media_with(get, "ws-1", "ab-1", limit));
  EXPECT_EQ(get.paths, (std::vector<std::string>{"social/accounts/ab-1/recent-media?limit=1 @ws-1",
                                                  "social/accounts/ab-1/recent-media?limit=50 @ws-1",
                                                  "social/accounts/ab-1/recent-media?limit=30 @ws-1",
                                                  "social/accounts/ab-1/recent-media?limit=7 @ws-1"}));
  // A blank workspace is told before the id is looked at.
  EXPECT_EQ(insights::recent_media_with(get, " ", "bad id", 1).error(), "ksErr.permission");
  // The order is the reverse of ks_social_capabilities, where a bad id is told before a blank
  // workspace.
  EXPECT_EQ(insights::insights_with(get, "", "bad id").error(), "ksErr.permission");
  EXPECT_EQ(insights::insights_with(get, "ws-1", "bad id").error(), "ksErr.invalidProject");
  // Still the four requests of the limit loop: the three refusals above sent nothing.
  EXPECT_EQ(get.paths.size(), 4u);
}

TEST_F(Social, PostResultsAndRecentMediaFromTheService) {
  std::string id = fake.add_social_draft("ws-1", {{"media_urls", {"https://m/1.jpg"}}});
  // The draft exists but has not gone out, so the service answers not_published; setting the
  // delivery state directly is enough to get results.
  EXPECT_EQ(run("ks_post_insights", {{"workspace", "ws-1"}, {"id", id}}), "err:not_published");
  fake.set_delivery(id, "published");
  auto results = run("ks_post_insights", {{"workspace", "ws-1"}, {"id", id}});
  EXPECT_EQ(results["reach"], 1200);
  // A figure without a usable number is null and not 0, so the two can be told apart on screen.
  EXPECT_EQ(results["plays"], nullptr);
  EXPECT_EQ(results["ai_access"], "granted");
  fake.set_insights(id, {{"reach", 4.5}});
  fake.set_social_ai_access("gr\xC3\xA4nted");
  results = run("ks_post_insights", {{"workspace", "ws-1"}, {"id", id}});
  // 4.5 becomes 5; rounding halves to the even number would have given 4.
  EXPECT_EQ(results["reach"], 5);
  EXPECT_EQ(results["ai_access"], "not_granted");

  auto media = run("ks_recent_media", {{"workspace", "ws-1"}, {"accountId", kAccount}, {"limit", 500}});
  // The request for 500 is held at 50, and the fake has enough media to fill that.
  EXPECT_EQ(media["items"].size(), 50u);
  // "ab-1" has the form of an id, so the request is sent and the service answers that it knows no
  // such account.
  EXPECT_EQ(run("ks_recent_media", {{"workspace", "ws-1"}, {"accountId", "ab-1"}}), "err:unknown_account");

  // Given for both the first send and the resend, so the renewed token does not help and
  // ksErr.auth is the final answer.
  fake.fail("GET", FakeKestro::api("/social-drafts/" + id + "/insights"), 401, "{}", 2);
  EXPECT_EQ(run("ks_post_insights", {{"workspace", "ws-1"}, {"id", id}}), "err:ksErr.auth");
}

}  // namespace

// The social request frame against the fake: one status and body table for
// both senders, the workspace rules, the one rotation, and its pure helpers.
#include <gtest/gtest.h>

#include <thread>

#include "kestro/social/frame.hpp"
#include "kestro_fixture.hpp"

namespace {

using namespace pixmora;
using namespace pixmora::kestro;
using fake::FakeKestro;
using json = nlohmann::json;

// Every test starts with a stored sign-in made for an hour past the fixture clock, so a test that
// needs a renewal has to force it, with expire_access_tokens() or a prepared 401.
class SocialFrame : public test::KestroTest {
 protected:
  void SetUp() override {
    KestroTest::SetUp();
    record = signed_in_record(clock + 3600);
    store(record);
  }
  // Requests other than the token endpoint's.
  int api_requests() {
    int n = 0;
    for (const auto& r : fake.requests())
      if (r.path.starts_with("/api/")) ++n;
    return n;
  }
  // Kept beside the stored copy so a test can compare the token that was sent, or store a changed
  // copy, as OneRotationAndOneResend does with an unknown refresh token.
  Stored record;
};

// Each row prepares the same answer for a GET through social_request and a POST through
// draft_action. The senders part where their callers need it: an empty 204 is an error to the
// first and null to the second, approval_required on a 403 keeps its word in the first alone, and
// a missing route becomes route_missing in the second alone.
TEST_F(SocialFrame, OneStatusAndBodyTableForBothSenders) {
  struct Case {
    int status;
    std::string body;
    std::string social_call;   // "ok" or the error
    std::string draft_action;  // "ok", "null" or the error
    // False is a check too: stderr must then stay empty for both senders.
    bool logs = false;
  };
  // An error word is passed on exactly, so " draft_changed" keeps its space, while an empty, blank
  // or non-string one falls back to a ksErr word. For draft_action "NOT FOUND" and
  // "Route_Not_Found" mean a missing route whatever their case, but "not_found" is an ordinary
  // refusal.
  const Case cases[] = {
      {200, R"({"a":1})", "ok", "ok"},
      {204, "", "ksErr.server", "null"},
      {200, "<html>", "ksErr.server", "null"},
      {403, R"({"code":"approval_required"})", "approval_required", "ksErr.permission"},
      {403, R"({"error":"approval_required"})", "approval_required", "ksErr.permission"},
      {403, "<html>", "ksErr.permission", "ksErr.permission"},
      {403, R"({"error":"not_found"})", "ksErr.permission", "ksErr.permission"},
      {429, R"({"error":"slow_down"})", "ksErr.busy", "ksErr.busy"},
      {500, R"({"error":"caption_generation_failed"})", "caption_generation_failed", "caption_generation_failed"},
      {502, "<html>" + std::string(300, 'x') + "</html>", "ksErr.server", "ksErr.server", true},
      {404, R"({"error":"not_found"})", "not_found", "not_found"},
      {404, "not json", "ksErr.refused", "route_missing"},
      {404, R"({"error":"NOT FOUND"})", "NOT FOUND", "route_missing"},
      {404, R"({"error":"Route_Not_Found"})", "Route_Not_Found", "route_missing"},
      {501, R"({})", "ksErr.server", "route_missing", true},
      {405, R"({"error":""})", "ksErr.refused", "ksErr.refused"},
      {409, R"({"error":"   "})", "ksErr.refused", "ksErr.refused"},
      {409, R"({"error":" draft_changed"})", " draft_changed", " draft_changed"},
      {418, R"({"error":3})", "ksErr.refused", "ksErr.refused"},
      {302, R"({"error":"moved"})", "moved", "moved"},
      {302, "", "ksErr.server", "ksErr.server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 40));
    fake.fail("GET", FakeKestro::api("/social/accounts"), c.status, c.body);
    fake.fail("POST", FakeKestro::api("/social-drafts/ab-12/approve"), c.status, c.body);
    ::testing::internal::CaptureStderr();
    auto call = social_request("social/accounts", "ws-1", std::nullopt);
    auto action = draft_action("ab-12", "approve", "ws-1", {{"expected_content", nullptr}});
    std::string logged = ::testing::internal::GetCapturedStderr();
    if (c.social_call == "ok") {
      ASSERT_TRUE(call) << call.error();
      EXPECT_EQ(*call, json::parse(c.body));
    } else {
      ASSERT_FALSE(call);
      EXPECT_EQ(call.error(), c.social_call);
    }
    if (c.draft_action == "ok" || c.draft_action == "null") {
      ASSERT_TRUE(action) << action.error();
      // The "null" row has an empty body, which json::parse would throw on, so its expected value
      // is built directly.
      EXPECT_EQ(*action, c.draft_action == "null" ? json(nullptr) : json::parse(c.body));
    } else {
      ASSERT_FALSE(action);
      EXPECT_EQ(action.error(), c.draft_action);
    }
    if (c.logs) {
      EXPECT_NE(logged.find("[kestro] HTTP " + std::to_string(c.status) + ": "), std::string::npos) << logged;
      // Both calls log into one capture, hence the factor 2. The frame of a line is 20 characters,
      // so the limit is 2 * (20 + 240) = 520; the 313-character body of the 502 row, logged whole
      // by both, would come to 666.
      EXPECT_LE(logged.size(), 2 * (std::string("[kestro] HTTP 502: \n").size() + 240));
    } else {
      EXPECT_EQ(logged, "");
    }
  }
}

TEST_F(SocialFrame, RequestsCarryTheConventions) {
  fake.fail("POST", FakeKestro::api("/social/caption-suggestions"), 200, R"({"caption":"Hej"})");
  auto r = social_request("social/caption-suggestions", " ws-1 ", json{{"topic", "x"}});
  ASSERT_TRUE(r) << r.error();
  auto sent = fake.requests_to("POST", FakeKestro::api("/social/caption-suggestions"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer " + record.access_token);
  EXPECT_EQ(sent[0].header("x-quarn-workspace"), " ws-1 ");  // as given, spaces and all
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  EXPECT_EQ(sent[0].body, R"({"topic":"x"})");

  fake.fail("GET", FakeKestro::api("/social/best-times"), 200, "{}");
  // The query travels inside the path argument, while the fake matches the route without it and
  // keeps it apart in query.
  auto answer = social_call(Method::Get, "social/best-times?account_id=a1", "ws-1", std::nullopt);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(fake.requests_to("GET", FakeKestro::api("/social/best-times"))[0].query, "account_id=a1");
  // With no body there is no content type either, unlike the POST above.
  EXPECT_FALSE(fake.requests_to("GET", FakeKestro::api("/social/best-times"))[0].header("content-type"));
  EXPECT_EQ(answer->value, json::object());
}

// A workspace that cannot name one is refused before a token is asked for:
// blank, or holding a control character (a header that could not be sent,
// which a job would otherwise retry as a network failure forever).
TEST_F(SocialFrame, AnUnusableWorkspaceIsRefusedBeforeAnyToken) {
  fake.expire_access_tokens();  // any request would first need a renewal
  // Covers blanks, a header injection, and control bytes at both ends: 0x7F is not below 0x20, so
  // a check of the low range alone would let "ws\x7f" through.
  const std::vector<std::string> workspaces = {"", "   ", "\t", "ws-1\r\nX-Other: 1", std::string("ws\x01", 3), "ws\x7f"};
  for (const auto& workspace : workspaces) {
    SCOPED_TRACE(json(workspace).dump());
    auto call = social_request("social/accounts", workspace, std::nullopt);
    ASSERT_FALSE(call);
    EXPECT_EQ(call.error(), "ksErr.permission");
    auto action = draft_action("ab-1", "reject", workspace, json::object());
    ASSERT_FALSE(action);
    EXPECT_EQ(action.error(), "ksErr.permission");
  }
  // Looks at all requests, not just those under /api/: with the tokens expired, a workspace check
  // made after fetching a token would show up here as a renewal.
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(SocialFrame, OneRotationAndOneResend) {
  // 401, then a fresh token and 200.
  fake.expire_access_tokens();
  auto ok = social_request("projects", "ws-1", std::nullopt);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(fake.refresh_grants(), 1);
  EXPECT_EQ(fake.count("GET", FakeKestro::api("/projects")), 2);

  // 401 twice.
  fake.clear_requests();
  // The 2 makes the answer hold for the first send and for the resend, so the fresh token is
  // refused as well and the call must give up with ksErr.auth.
  fake.fail("GET", FakeKestro::api("/social/accounts"), 401, R"({"error":"invalid_token"})", 2);
  auto twice = social_request("social/accounts", "ws-1", std::nullopt);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "ksErr.auth");
  EXPECT_EQ(api_requests(), 2);

  // A rotation the service refuses passes its own error on.
  fake.clear_requests();
  Stored lapsed = record;
  lapsed.refresh_token = "rt-unknown";
  store(lapsed);
  kestro::testing::reset_state();
  fake.fail("POST", FakeKestro::api("/social-drafts/ab-1/approve"), 401, "{}");
  // The 401 starts a renewal with "rt-unknown", which fails. With no new token there is nothing to
  // resend, hence one API request and the renewal's own error in place of ksErr.auth.
  auto refused = draft_action("ab-1", "approve", "ws-1", json::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "ksErr.signedOut");
  EXPECT_EQ(api_requests(), 1);
}

TEST_F(SocialFrame, FiveParallelCallsOnARevokedTokenRefreshOnce) {
  fake.expire_access_tokens();
  // The 10 requests expected below need all five calls to go out with the revoked token before any
  // renewal is done. A call that started later would carry the fresh token and be sent once.
  fake.gate("GET", FakeKestro::api("/projects"), 5);
  std::vector<std::thread> threads;
  // Sized before the threads start, so each writes a slot of its own and the vector never moves;
  // no lock is needed, and the joins come before the slots are read.
  std::vector<std::string> outcomes(5);
  for (int i = 0; i < 5; ++i)
    threads.emplace_back([&, i] {
      auto r = social_request("projects", "ws-1", std::nullopt);
      outcomes[static_cast<std::size_t>(i)] = r ? "ok" : r.error();
    });
  for (auto& t : threads) t.join();
  for (const auto& o : outcomes) EXPECT_EQ(o, "ok");
  EXPECT_EQ(fake.refresh_grants(), 1);
  EXPECT_EQ(fake.count("GET", FakeKestro::api("/projects")), 10);  // each sent twice, never three times
}

TEST(SocialHelpers, Ids) {
  // Hex digits of either case and hyphens are enough: a lone "0" passes, so neither length nor
  // UUID layout is checked, while "abg" fails on its g.
  for (const char* ok : {"0", "abc-DEF-123", "123e4567-E89B-12d3-a456-426614174000"})
    EXPECT_TRUE(social_id(ok)) << ok;
  for (const char* bad : {"", "ab_1", "ab 1", "abg", "../x", "ab/1", "é"}) {
    auto r = social_id(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "ksErr.invalidProject");
  }
}

TEST(SocialHelpers, AiAccessWord) {
  // Spaces and tabs around the word are trimmed and case is ignored, but a line feed is not
  // trimmed, so "granted\n" fails. Whatever does not match, a missing header included, means
  // not_granted.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"granted", "granted"},          {"  GRANTED  ", "granted"}, {"granted\t", "granted"},
      {"grant", "not_granted"},        {std::nullopt, "not_granted"}, {"", "not_granted"},
      {"granted\n", "not_granted"},    {"gr\xC3\xA4nted", "not_granted"}, {"denied", "not_granted"},
  };
  for (const auto& [value, word] : cases) EXPECT_EQ(social_ai_access(value), word) << value.value_or("<none>");
}

}  // namespace

// Access tokens against the fake service: renewal margins, rotation after a
// 401 (once, and once for many callers), the lapse, and the authenticated call.
#include <gtest/gtest.h>

#include <future>

#include "kestro/api.hpp"
#include "kestro/errors.hpp"
#include "kestro_fixture.hpp"

namespace {

using namespace pixmora;
using namespace pixmora::kestro;
using pixmora::test::KestroTest;

const std::string kMe = "/api/integrations/pixmora/v1/me";

class Tokens : public KestroTest {};

TEST_F(Tokens, RenewsWhenAtMost90SecondsRemain) {
  const std::pair<std::int64_t, int> margins[] = {{90, 1}, {91, 0}, {0, 1}, {-5, 1}, {3600, 0}};
  for (const auto& [left, refreshes] : margins) {
    kestro::testing::reset_state();
    fake.clear_requests();
    Stored r = signed_in_record(clock + left);
    store(r);
    auto token = access_token();
    ASSERT_TRUE(token) << token.error();
    EXPECT_EQ(fake.count("POST", "/oauth/token"), refreshes) << "seconds left " << left;
    if (refreshes) {
      EXPECT_NE(token->reveal(), r.access_token);
      auto now_stored = stored();
      ASSERT_TRUE(now_stored);
      EXPECT_EQ(now_stored->access_token, token->reveal());
      EXPECT_EQ(now_stored->expires_at, clock + 3600);
      EXPECT_FALSE(fake.refresh_token_valid(r.refresh_token));  // rotated
      EXPECT_TRUE(fake.refresh_token_valid(now_stored->refresh_token));
    } else {
      EXPECT_EQ(token->reveal(), r.access_token);
    }
  }
}

TEST_F(Tokens, RefreshRequestCarriesTheGrantInOrder) {
  Stored r = signed_in_record(clock);
  store(r);
  ASSERT_TRUE(access_token());
  auto sent = fake.requests_to("POST", "/oauth/token");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, "grant_type=refresh_token&refresh_token=" + r.refresh_token + "&client_id=pixmora-mac");
  EXPECT_EQ(sent[0].header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sent[0].header("user-agent"), "Pixmora/1.1.0");
  auto lang = sent[0].header("accept-language");
  ASSERT_TRUE(lang);
  EXPECT_TRUE(*lang == "sv" || *lang == "en") << *lang;
}

TEST_F(Tokens, SignedOutWithoutARecordOrWithALapsedOne) {
  auto none = access_token();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "ksErr.signedOut");

  Stored lapsed = signed_in_record(clock);
  lapsed.sign_out();
  store(lapsed);
  kestro::testing::reset_state();
  auto token = access_token();
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error(), "ksErr.signedOut");
  EXPECT_EQ(fake.count("POST", "/oauth/token"), 0);
}

TEST_F(Tokens, RefusedRefreshLapsesTheSessionWithOneEvent) {
  Stored r = signed_in_record(clock);
  r.user_id = "user-1";
  store(r);
  fake.fail("POST", "/oauth/token", 400, R"({"error":"invalid_grant"})");
  auto token = access_token();
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error(), "ksErr.signedOut");

  auto lapsed = stored();
  ASSERT_TRUE(lapsed);
  EXPECT_TRUE(lapsed->session_expired);
  EXPECT_TRUE(lapsed->refresh_token.empty());
  EXPECT_FALSE(lapsed->user_id);

  auto events = account_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["signedIn"], false);
  EXPECT_EQ(events[0].payload["sessionExpired"], true);
  EXPECT_EQ(events[0].payload["offline"], false);

  // From now on every call answers signed out, without asking the service.
  fake.clear_requests();
  EXPECT_EQ(access_token().error(), "ksErr.signedOut");
  EXPECT_EQ(call_api({Method::Get, "/projects"}).error(), "ksErr.signedOut");
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_EQ(account_events().size(), 1u);
}

TEST_F(Tokens, OtherRefusalsKeepTheSession) {
  const std::pair<int, std::string> cases[] = {{503, "ksErr.server"}, {429, "ksErr.busy"}, {403, "ksErr.server"}};
  for (const auto& [status, key] : cases) {
    kestro::testing::reset_state();
    Stored r = signed_in_record(clock);
    store(r);
    fake.fail("POST", "/oauth/token", status, "{}");
    auto token = access_token();
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(), key) << status;
    EXPECT_EQ(stored(), r) << status;
    // The next call tries again and succeeds.
    EXPECT_TRUE(access_token()) << status;
  }
  EXPECT_TRUE(account_events().empty());
}

TEST_F(Tokens, TokenAnswerWithoutRefreshTokenIsAServerFault) {
  Stored r = signed_in_record(clock);
  store(r);
  fake.fail("POST", "/oauth/token", 200, R"({"access_token":"x","expires_in":3600})");
  auto token = access_token();
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error(), "ksErr.server");
  EXPECT_EQ(stored(), r);
}

TEST_F(Tokens, KeyringWriteFailureStillLetsTheRunUseTheNewToken) {
  Stored r = signed_in_record(clock);
  store(r);
  keyring.fail_writes = true;
  auto first = access_token();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "ksErr.keychain");
  auto second = access_token();
  ASSERT_TRUE(second);
  EXPECT_NE(second->reveal(), r.access_token);
  EXPECT_EQ(fake.count("POST", "/oauth/token"), 1);
  EXPECT_EQ(stored(), r);  // the keyring still has the old record
}

TEST_F(Tokens, RotationWhenTheStoredTokenAlreadyMovedOnSendsNothing) {
  Stored r = signed_in_record(clock + 3600);
  store(r);
  auto renewed = rotate_after_401(Token("an-older-token"));
  ASSERT_TRUE(renewed);
  EXPECT_EQ(renewed->reveal(), r.access_token);
  EXPECT_EQ(fake.count("POST", "/oauth/token"), 0);

  auto forced = rotate_after_401(Token(r.access_token));
  ASSERT_TRUE(forced);
  EXPECT_NE(forced->reveal(), r.access_token);
  EXPECT_EQ(fake.count("POST", "/oauth/token"), 1);
}

TEST_F(Tokens, CallApiRotatesOnceAndResends) {
  Stored r = signed_in_record(clock + 3600);
  store(r);
  fake.expire_access_tokens();
  auto answer = call_api({Method::Get, "/me"});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 200);
  auto sent = fake.requests_to("GET", kMe);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].bearer(), r.access_token);
  EXPECT_NE(sent[1].bearer(), r.access_token);
  EXPECT_EQ(fake.count("POST", "/oauth/token"), 1);
}

TEST_F(Tokens, SecondUnauthorizedIsNotRotatedAgain) {
  store(signed_in_record(clock + 3600));
  fake.fail("GET", kMe, 401, R"({"error":"invalid_token"})", 2);
  auto answer = call_api({Method::Get, "/me"});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "ksErr.auth");
  EXPECT_EQ(fake.count("GET", kMe), 2);
  EXPECT_EQ(fake.count("POST", "/oauth/token"), 1);
}

TEST_F(Tokens, TwoConcurrentUnauthorizedCauseOneRefresh) {
  store(signed_in_record(clock + 3600));
  fake.expire_access_tokens();
  // Both requests reach the service with the old token before either rotates.
  fake.gate("GET", kMe, 2);
  auto a = std::async(std::launch::async, [] { return call_api({Method::Get, "/me"}); });
  auto b = std::async(std::launch::async, [] { return call_api({Method::Get, "/me"}); });
  auto ra = a.get();
  auto rb = b.get();
  ASSERT_TRUE(ra) << ra.error();
  ASSERT_TRUE(rb) << rb.error();
  EXPECT_EQ(fake.count("POST", "/oauth/token"), 1);
  EXPECT_EQ(fake.count("GET", kMe), 4);
}

TEST_F(Tokens, AuthenticatedCallSendsTheConventions) {
  Stored r = signed_in_record(clock + 3600);
  store(r);
  ApiRequest req{Method::Post, "/projects"};
  req.workspace = " ws-1";
  req.json({{"title", "x"}});
  req.headers = {{"X-Device", "d1"}};
  fake.fail("POST", "/api/integrations/pixmora/v1/projects", 201, R"({"id":"p1"})");
  auto answer = call_api(req);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->body, R"({"id":"p1"})");
  auto sent = fake.requests_to("POST", "/api/integrations/pixmora/v1/projects");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer " + r.access_token);
  EXPECT_EQ(sent[0].header("x-quarn-workspace"), " ws-1");
  EXPECT_EQ(sent[0].header("x-device"), "d1");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  EXPECT_EQ(sent[0].body, R"({"title":"x"})");
}

TEST_F(Tokens, RefusalsGoThroughTheErrorTable) {
  store(signed_in_record(clock + 3600));
  const std::string path = "/api/integrations/pixmora/v1/projects/p1";
  const std::tuple<int, std::string, std::string> rows[] = {
      {403, R"({"error":"approval_required"})", "approval_required"},
      {404, "Not Found", "ksErr.bridgeUnavailable"},
      {404, R"({"error":"not_found"})", "not_found"},
      {409, R"({"error":"draft_changed"})", "draft_changed"},
      {413, "{}", "ksErr.tooLarge"},
      {429, "{}", "ksErr.busy"},
      {400, R"({"error":"unknown cover 3"})", "unknown_cover"},
      {500, "oops", "ksErr.server"},
  };
  for (const auto& [status, body, key] : rows) {
    fake.fail("GET", path, status, body);
    ::testing::internal::CaptureStderr();
    auto answer = call_api({Method::Get, "/projects/p1"});
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(answer) << status;
    EXPECT_EQ(answer.error(), key) << status << " " << body;
  }
  // send_api hands any status back to callers with their own mapping.
  fake.fail("GET", path, 409, R"({"error":"conflict"})");
  auto raw = send_api({Method::Get, "/projects/p1"});
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->status, 409);
}

TEST_F(Tokens, TransportFailuresAreNetworkErrors) {
  store(signed_in_record(clock + 3600));
  // A header value that would smuggle a second header is never sent.
  ApiRequest smuggle{Method::Get, "/me"};
  smuggle.workspace = "ws\r\nX-Evil: 1";
  EXPECT_EQ(call_api(smuggle).error(), "ksErr.network");
  EXPECT_EQ(fake.count("GET", kMe), 0);

  fake.stop();
  EXPECT_EQ(call_api({Method::Get, "/me"}).error(), "ksErr.network");
}

TEST_F(Tokens, OwnerTagOnlyForALiveSessionWithAUserId) {
  Stored r = signed_in_record(clock + 3600);
  store(r);
  EXPECT_FALSE(owner_tag());  // no user id yet
  kestro::testing::reset_state();
  r.user_id = "user-1";
  store(r);
  EXPECT_EQ(owner_tag(), owner_tag_for("user-1"));
  kestro::testing::reset_state();
  r.user_id = "  ";
  store(r);
  EXPECT_FALSE(owner_tag());
  kestro::testing::reset_state();
  r.user_id = "user-1";
  r.refresh_token.clear();
  store(r);
  EXPECT_FALSE(owner_tag());
}

}  // namespace

// Kestro AI carousels against the fake Kestro service: the body sent, the
// headers, the token rotation and every refusal's error key.
#include <gtest/gtest.h>

#include "kestro/ai/carousel.hpp"
#include "kestro/social/frame.hpp"
#include "kestro_fixture.hpp"

namespace pixmora::test {
namespace {

// Sends carousel requests through the app's dispatcher and compares what the fake service
// received, and what the caller got back, with tables of expected values. A request passes through
// checks that can stop it before any network use, then normalisation, then sending with the stored
// token, and finally the mapping of the answer to a result or an error key. A refused token adds
// one renewal and one repeat to that path. The fixture stores a sign-in before each test, since
// sending needs its access token.
constexpr const char* kCarousel = "/api/integrations/pixmora/v1/ai/carousel";

struct AiCarousel : KestroTest {
  void SetUp() override {
    KestroTest::SetUp();
    // The token is an hour from expiry, so a renewal in these tests comes from a refusal by the
    // service and not from the clock.
    store(signed_in_record(clock + 3600));
  }
  app::Outcome ask(const std::string& workspace, const json& request) {
    return app.invoke("ks_ai_carousel", json{{"workspace", workspace}, {"request", request}});
  }
};

TEST_F(AiCarousel, TheRequestIsNormalisedBeforeItIsSent) {
  struct Case {
    json request;
    json body;  // as the service receives it
  };
  const std::string long_idea(5000, 'i');
  // A whole page count is clamped to 2 to 10, so 1 becomes 2 and 11 becomes 10, while -3, 4.5, "6"
  // and null are left out. "EN", "de" and a missing language all become "sv". The voice stays on
  // unless the value is a real false: "no" counts as true. Idea and tone are trimmed, then cut at
  // 4000 and 100 characters, and a blank or non-string tone is dropped.
  const Case cases[] = {
      {{{"idea", "  Owls at night \n"}, {"pages", 5}, {"tone", " warm "}, {"language", "en"}, {"use_voice", false}},
       {{"idea", "Owls at night"}, {"language", "en"}, {"pages", 5}, {"tone", "warm"}, {"use_voice", false}}},
      {{{"idea", "Owls"}, {"pages", 1}}, {{"idea", "Owls"}, {"language", "sv"}, {"pages", 2}, {"use_voice", true}}},
      {{{"idea", "Owls"}, {"pages", 11}}, {{"idea", "Owls"}, {"language", "sv"}, {"pages", 10}, {"use_voice", true}}},
      {{{"idea", "Owls"}, {"pages", -3}, {"language", "EN"}}, {{"idea", "Owls"}, {"language", "sv"}, {"use_voice", true}}},
      {{{"idea", "Owls"}, {"pages", 4.5}, {"language", "de"}}, {{"idea", "Owls"}, {"language", "sv"}, {"use_voice", true}}},
      {{{"idea", "Owls"}, {"pages", "6"}, {"tone", "   "}, {"use_voice", "no"}},
       {{"idea", "Owls"}, {"language", "sv"}, {"use_voice", true}}},
      {{{"idea", "Owls"}, {"pages", nullptr}, {"tone", 7}}, {{"idea", "Owls"}, {"language", "sv"}, {"use_voice", true}}},
      {{{"idea", long_idea}, {"tone", std::string(150, 't')}},
       {{"idea", long_idea.substr(0, 4000)}, {"language", "sv"}, {"tone", std::string(100, 't')}, {"use_voice", true}}},
  };
  for (const auto& c : cases) {
    // Without clearing, the count below would include the requests of earlier cases.
    fake.clear_requests();
    auto out = ask("ws-1", c.request);
    ASSERT_TRUE(out.is_ok()) << c.request.dump().substr(0, 80) << ": " << out.error();
    auto sent = fake.requests_to("POST", kCarousel);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(json::parse(sent[0].body), c.body) << c.request.dump().substr(0, 80);
  }
}

TEST_F(AiCarousel, TheServicesAnswerComesBackUnchanged) {
  // The extra member and the non-ASCII title show that the answer is neither filtered to known
  // members nor re-encoded with a loss.
  json answer = {{"title", "Uggl\u00f6r"}, {"pages", json::array({{{"heading", "A"}, {"body", "B"}}})}, {"extra", {1, 2}}};
  fake.set_ai_carousel_answer(answer);
  auto out = ask("ws-2", {{"idea", "Owls"}});
  ASSERT_TRUE(out.is_ok()) << out.error();
  EXPECT_EQ(out.value(), answer);
  auto sent = fake.requests_to("POST", kCarousel);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("x-quarn-workspace"), "ws-2");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  EXPECT_EQ(sent[0].bearer(), stored()->access_token);
}

TEST_F(AiCarousel, NothingIsSentWithoutAWorkspaceOrAnIdea) {
  struct Case {
    std::string workspace;
    json request;
    std::string error;
  };
  // A blank workspace is a permission error. A blank, missing or non-string idea and a request
  // that is not an object all share one key, so the caller need not tell them apart.
  const Case cases[] = {
      {"  ", {{"idea", "Owls"}}, "ksErr.permission"},
      {"ws-1", {{"idea", " \t\n"}}, "aiErr.emptyIdea"},
      {"ws-1", {{"pages", 3}}, "aiErr.emptyIdea"},
      {"ws-1", {{"idea", 3}}, "aiErr.emptyIdea"},
      {"ws-1", json::array({"Owls"}), "aiErr.emptyIdea"},
  };
  for (const auto& c : cases) {
    auto out = ask(c.workspace, c.request);
    ASSERT_FALSE(out.is_ok());
    EXPECT_EQ(out.error(), c.error) << c.request.dump();
  }
  // Checked once after the loop, this covers all the cases, and it rules out token requests as
  // well as carousel ones.
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(AiCarousel, RefusalsBecomeTheseKeys) {
  struct Case {
    int status;
    std::string body;
    std::string error;
    bool logged = false;
  };
  // A credits code in the body wins over the status, so a 500 can still mean credits. Other codes
  // pass through as the key only in a plain form: idea_too_long does, while capitals, hyphens or
  // 81 characters give ksErr.refused. On 404 feature_disabled passes, but not_found means
  // unavailable. A 200 that is not JSON is a server error too, without the HTTP log line, and a
  // 302 counts as a failure instead of being followed.
  const Case cases[] = {
      {402, "", "aiErr.credits"},
      {500, R"({"error":"credits_exhausted"})", "aiErr.credits"},
      {400, R"({"error":"ai_credits_exhausted"})", "aiErr.credits"},
      {429, R"({"error":"insufficient_credits"})", "aiErr.credits"},
      {403, R"({"error":"forbidden"})", "ksErr.permission"},
      {404, R"({"error":"feature_disabled"})", "feature_disabled"},
      {404, "", "aiErr.unavailable"},
      {404, R"({"error":"not_found"})", "aiErr.unavailable"},
      {405, "", "aiErr.unavailable"},
      {501, R"({"error":"nope"})", "aiErr.unavailable"},
      {429, "", "ksErr.busy"},
      {422, R"({"error":"Idea_Too_Long"})", "ksErr.refused"},
      {422, R"({"error":"idea-too-long"})", "ksErr.refused"},
      {422, R"({"error":"idea_too_long"})", "idea_too_long"},
      {400, R"({"error":")" + std::string(81, 'a') + R"("})", "ksErr.refused"},
      {400, "not json", "ksErr.refused"},
      {503, "<html>down</html>", "ksErr.server", true},
      {200, "<html>ok</html>", "ksErr.server"},
      {302, "", "ksErr.server", true},
  };
  for (const auto& c : cases) {
    fake.fail("POST", kCarousel, c.status, c.body);
    ::testing::internal::CaptureStderr();
    auto out = ask("ws-1", {{"idea", "Owls"}});
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(out.is_ok()) << c.status << " " << c.body;
    EXPECT_EQ(out.error(), c.error) << c.status << " " << c.body;
    std::string line = "[kestro] ai/carousel HTTP " + std::to_string(c.status) + ": " + c.body + "\n";
    // The comparison works both ways: a missing line fails where one is expected, and so does a
    // line for a refusal that should stay quiet.
    EXPECT_EQ(log.find(line) != std::string::npos, c.logged) << c.status << ": " << log;
  }
}

TEST_F(AiCarousel, TheLogLineIsCutAndNeverHoldsTheToken) {
  std::string token = stored()->access_token;
  fake.fail("POST", kCarousel, 500, "refused " + token + " " + std::string(300, 'x'));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ask("ws-1", {{"idea", "Owls"}}).error(), "ksErr.server");
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find(token), std::string::npos) << log;
  // The token is replaced before the text is cut. "refused <token> " takes 16 characters, which
  // leaves room for 224 of the 300 x's in the 240; cutting first would leave fewer.
  std::string shown = ("refused <token> " + std::string(300, 'x')).substr(0, 240);
  EXPECT_NE(log.find("[kestro] ai/carousel HTTP 500: " + shown + "\n"), std::string::npos) << log;
}

TEST_F(AiCarousel, ARefusedTokenIsRotatedOnceAndASecondRefusalIsFinal) {
  // Refused once: a new token, and the same request again.
  fake.expire_access_tokens();
  auto out = ask("ws-1", {{"idea", "Owls"}});
  ASSERT_TRUE(out.is_ok()) << out.error();
  auto sent = fake.requests_to("POST", kCarousel);
  ASSERT_EQ(sent.size(), 2u);
  // Different bearers prove that the repeat used the new token, and equal bodies that the request
  // was not built differently the second time.
  EXPECT_NE(sent[0].bearer(), sent[1].bearer());
  EXPECT_EQ(sent[0].body, sent[1].body);
  EXPECT_EQ(sent[1].header("x-quarn-workspace"), "ws-1");
  EXPECT_EQ(fake.refresh_grants(), 1);

  // Refused again after the rotation: final.
  fake.clear_requests();
  // Two refusals cover the request and its repeat. The body's code has the plain form that passes
  // through for other statuses, but a final 401 still gives ksErr.auth.
  fake.fail("POST", kCarousel, 401, R"({"error":"invalid_token"})", 2);
  EXPECT_EQ(ask("ws-1", {{"idea", "Owls"}}).error(), "ksErr.auth");
  sent = fake.requests_to("POST", kCarousel);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].bearer(), sent[1].bearer());
  // This count is not reset by clear_requests: one renewal from the first half plus one from this
  // half.
  EXPECT_EQ(fake.refresh_grants(), 2);
}

TEST(WithoutNullOptions, OnlyTopLevelNullMembersGo) {
  // Only null itself goes, so the 0 stays, and nulls inside a nested object or an array are kept.
  // A value that is not an object comes back as it was.
  json body = {{"a", nullptr}, {"b", {{"c", nullptr}}}, {"d", 0}, {"e", json::array({nullptr})}};
  EXPECT_EQ(kestro::without_null_options(body), json({{"b", {{"c", nullptr}}}, {"d", 0}, {"e", json::array({nullptr})}}));
  EXPECT_EQ(kestro::without_null_options(json::array({nullptr})), json::array({nullptr}));
  EXPECT_EQ(kestro::without_null_options(nullptr), json(nullptr));
}

}  // namespace
}  // namespace pixmora::test

// How refused Kestro answers become error keys, the log line, the owner tag
// and the workspace header.
#include <gtest/gtest.h>

#include <string>

#include "kestro/errors.hpp"
#include "kestro/http.hpp"

namespace {

using namespace pixmora::kestro;

// Pins the error side of the Kestro client and the way its requests are put together, without a
// server. error_code turns a status and a body into one key; err_for gives the key for a whole
// Response and also writes server failures to stderr, which the tests capture around each call.
// The request tests build a Request, send nothing, and read back its headers, its description or
// the encoded form. Tests share no state, so they can run in any order.
struct Row {
  int status;
  std::string body;
  std::string key;
};

TEST(KestroErrorCode, MapsEveryRowOfTheTable) {
  // The status picks the rule before the body is read: insufficient_scope means reconnect under
  // 403 but plain refusal under 400. In a 403 approval_required wins from either member, even
  // beside another error, while detail is not consulted. Known phrases match in any letter case,
  // as "UNKNOWN COVER 42" shows. Otherwise a well-formed code passes through under 400, 404, 409
  // and 422, and other text gets the fallback of its status. Statuses without a rule, even 200,
  // end as ksErr.server.
  const Row rows[] = {
      {401, R"({"error":"invalid_token"})", "ksErr.auth"},
      {401, "", "ksErr.auth"},
      {403, R"({"error":"approval_required"})", "approval_required"},
      {403, R"({"code":"approval_required"})", "approval_required"},
      {403, R"({"error":"forbidden","code":"approval_required"})", "approval_required"},
      {403, R"({"error":"insufficient_scope"})", "ksErr.reconnect"},
      {403, "This action Requires a new login", "ksErr.reconnect"},
      {403, R"({"error":"forbidden","detail":"insufficient_scope"})", "ksErr.permission"},
      {403, "", "ksErr.permission"},
      {404, R"({"error":"Original project not found: 12"})", "ksErr.projectMissing"},
      {404, R"({"error":"unknown account 7"})", "unknown_account"},
      {404, R"({"error":"not_found"})", "not_found"},
      {404, "not_found here", "not_found"},
      {404, "Not Found", "ksErr.bridgeUnavailable"},
      {409, R"({"error":"Original project changed; export again"})", "ksErr.staleExport"},
      {409, "the original draft was deleted", "ksErr.deletedDraft"},
      {409, R"({"error":"draft_changed"})", "draft_changed"},
      {409, "something else", "ksErr.reconnect"},
      {413, R"({"error":"file_too_large"})", "ksErr.tooLarge"},
      {429, "slow down", "ksErr.busy"},
      {429, R"({"error":"rate_limited"})", "ksErr.busy"},
      {400, R"({"error":"Unknown or invalid media id"})", "invalid_media"},
      {400, R"({"error":"UNKNOWN COVER 42"})", "unknown_cover"},
      {400, "carousel needs 2 to 10 items", "carousel_count"},
      {400, "format needs one item", "format_one_item"},
      {400, "reel needs video", "reel_requires_video"},
      {400, "unsupported media type", "unsupported_media"},
      {400, "invalid draft request", "invalid_request"},
      {400, "invalid media role", "invalid_request"},
      {400, "file required", "invalid_request"},
      {400, R"({"error":"insufficient_scope"})", "ksErr.refused"},
      {400, R"({"error":"draft_changed"})", "draft_changed"},
      {400, "what?", "ksErr.refused"},
      {400, R"({"error": 17})", "ksErr.refused"},
      {422, R"({"error":"Bad Thing"})", "ksErr.refused"},
      {422, R"({"error":"validation_failed"})", "validation_failed"},
      {302, "", "ksErr.server"},
      {200, "", "ksErr.server"},
      {500, R"({"error":"boom"})", "ksErr.server"},
      {503, "", "ksErr.server"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(error_code(static_cast<std::uint16_t>(row.status), row.body), row.key)
        << row.status << " " << row.body;
}

TEST(KestroErrorCode, MachineCodesAndApproval) {
  // A code has 1 to 80 characters and starts with a lower-case letter; underscores may follow, but
  // capitals, hyphens and blanks may not. The runs of 80 and 81 letters sit on either side of the
  // limit.
  const std::pair<std::string, bool> codes[] = {
      {"", false},          {std::string(81, 'a'), false}, {std::string(80, 'a'), true}, {"a", true},
      {"draft_changed", true}, {"Draft", false},            {"1abc", false},               {"not-found", false},
      {"_x", false},        {"ab c", false},
  };
  for (const auto& [text, expected] : codes) EXPECT_EQ(is_code(text), expected) << text;

  EXPECT_TRUE(is_approval_required(R"({"error":"approval_required"})"));
  EXPECT_TRUE(is_approval_required(R"({"code":"approval_required"})"));
  // This check is strict where the table is lenient: the exact lower-case value must stand in an
  // error or code member of a JSON object. Bare text and arrays do not count.
  EXPECT_FALSE(is_approval_required(R"({"error":"Approval_required"})"));
  EXPECT_FALSE(is_approval_required("approval_required"));
  EXPECT_FALSE(is_approval_required(R"(["approval_required"])"));
}

TEST(KestroErrorFor, LogsOnlyServerFailuresCutTo240Characters) {
  Response big{500, {}, std::string(1000, 'x')};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(err_for(big), "ksErr.server");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[kestro] HTTP 500: " + std::string(240, 'x') + "\n");

  // Characters, not bytes, and the body as received (not lower-cased).
  std::string wide;
  // Each letter takes two bytes in UTF-8, so 240 characters are 480 bytes; a cut at 240 bytes
  // would show 120 letters. The capital also shows that lower-casing for the comparison does not
  // reach the log.
  for (int i = 0; i < 300; ++i) wide += "Å";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(err_for(Response{502, {}, wide}), "ksErr.server");
  std::string shown;
  for (int i = 0; i < 240; ++i) shown += "Å";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[kestro] HTTP 502: " + shown + "\n");

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(err_for(Response{404, {}, "Not Found"}), "ksErr.bridgeUnavailable");
  // A 404 is an expected refusal, so its key is returned and nothing is logged.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(KestroErrorFor, NeverLogsATokenTheServerEchoes) {
  Token token("at-secret-123");
  ::testing::internal::CaptureStderr();
  // The second argument lists the tokens to be hidden from the logged body.
  EXPECT_EQ(err_for(Response{500, {}, "bad token at-secret-123 here"}, {token}), "ksErr.server");
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("at-secret-123"), std::string::npos) << log;
  // The rest of the message must remain, so dropping the whole line would not pass.
  EXPECT_NE(log.find("bad token"), std::string::npos);
}

TEST(KestroOwnerTag, SixteenHexCharactersStableForAUser) {
  std::string tag = owner_tag_for("user-1");
  EXPECT_EQ(tag.size(), 16u);
  EXPECT_EQ(tag, owner_tag_for("user-1"));
  EXPECT_NE(tag, owner_tag_for("user-2"));
  for (char c : tag) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << tag;
  // The first 8 bytes of SHA-256("pixmora-template-owner:user-1").
  EXPECT_EQ(tag, "45585558898acf9a");
}

TEST(KestroRequest, WorkspaceHeaderOnlyWhenNotBlankAndKeptAsGiven) {
  auto workspace_of = [](std::optional<std::string> ws) -> std::optional<std::string> {
    // The request is built but not sent, so nothing has to listen at this address.
    Request r(Method::Get, "http://127.0.0.1:1/x");
    with_workspace(r, ws);
    for (const auto& h : r.headers())
      if (h.name == "X-Quarn-Workspace") {
        // Checked inside the helper so that each workspace header found below is also known to be
        // marked sensitive.
        EXPECT_TRUE(h.sensitive);
        return h.value;
      }
    return std::nullopt;
  };
  EXPECT_EQ(workspace_of(std::nullopt), std::nullopt);
  EXPECT_EQ(workspace_of("   "), std::nullopt);
  EXPECT_EQ(workspace_of(""), std::nullopt);
  // Blankness decides whether the header is added, but the value is not trimmed: the leading space
  // stays.
  EXPECT_EQ(workspace_of(" ws-1"), " ws-1");
  EXPECT_EQ(workspace_of("ws-1"), "ws-1");
}

TEST(KestroRequest, DescriptionHidesSensitiveHeaders) {
  Request r(Method::Post, "http://127.0.0.1:1/x");
  r.bearer(Token("at-very-secret")).header("X-Plain", "shown");
  std::optional<std::string> ws = "ws-secret";
  with_workspace(r, ws);
  r.form({{"refresh_token", "rt-very-secret"}});
  std::string text = r.describe();
  EXPECT_EQ(text.find("at-very-secret"), std::string::npos) << text;
  EXPECT_EQ(text.find("ws-secret"), std::string::npos) << text;
  EXPECT_EQ(text.find("rt-very-secret"), std::string::npos) << text;
  // A plain header must still appear; otherwise an empty description would pass the three checks
  // above.
  EXPECT_NE(text.find("X-Plain: shown"), std::string::npos) << text;
}

TEST(KestroRequest, FormEncodingKeepsOrderAndEscapes) {
  // Fields stay in the order given, b before a. A space becomes +, and "x&y=z" becomes
  // "x%26y%3Dz"; left bare, its & would begin another field.
  EXPECT_EQ(form_encode({{"b", "1 2"}, {"a", "x&y=z"}, {"redirect_uri", "http://127.0.0.1:5/p"}}),
            "b=1+2&a=x%26y%3Dz&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fp");
}

}  // namespace

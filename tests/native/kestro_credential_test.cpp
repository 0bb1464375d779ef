// The stored credential: its strict JSON form, the mirror read once per run,
// saving and forgetting, and the items of earlier releases.
#include <gtest/gtest.h>

#include "kestro/credential.hpp"
#include "kestro/errors.hpp"
#include "kestro/seams.hpp"
#include "platform/memory_keyring.hpp"

namespace {

using namespace pixmora;
using namespace pixmora::kestro;
using pixmora::platform::MemoryKeyring;

// Exercises the credential store on an in-memory keyring that counts reads and probes and can be
// told to fail. The first load copies the keyring item into a mirror held by the process, and
// later loads, saves and forgets work through that mirror under an AccountLock. Calling
// reset_state drops the mirror and so plays the part of a new run, which is how the tests tell
// remembered state from stored state. Log masking and the items of earlier releases are checked on
// the same keyring.
constexpr const char* kService = "se.quarn.pixmora";

class Credential : public ::testing::Test {
 protected:
  void SetUp() override {
    kestro::testing::reset_state();
    kestro::testing::set_keyring(&keyring);
  }
  void TearDown() override {
    kestro::testing::reset_state();
    kestro::testing::set_keyring(&spare);
  }
  MemoryKeyring keyring, spare;
};

TEST_F(Credential, JsonRoundTripKeepsMemberOrder) {
  Stored r;
  r.access_token = "a";
  r.refresh_token = "r";
  r.expires_at = 1700000000;
  r.user_id = "u";
  r.profile = AccountProfile{"Alva", "alva@example.com", {{"ws-1", "s", "Studio", "owner", "sv"}},
                             KsWorkspace{"ws-1", "s", "Studio", "owner", "sv"}, 1700000001};
  std::string text = to_json_text(r);
  // The prefix fixes the order of the members as well as their values, which a comparison of
  // parsed JSON would not notice.
  EXPECT_TRUE(text.starts_with(R"({"access_token":"a","refresh_token":"r","expires_at":1700000000,"user_id":"u",)"))
      << text;
  EXPECT_TRUE(text.ends_with(R"("session_expired":false})")) << text;
  EXPECT_EQ(parse_stored(text), r);

  Stored bare;
  bare.refresh_token = "r";
  // The two absent values are written differently: user_id as null, the profile not at all. The
  // reader has to take both as absent for the round trip to hold.
  EXPECT_NE(to_json_text(bare).find(R"("user_id":null)"), std::string::npos);
  EXPECT_EQ(to_json_text(bare).find("profile"), std::string::npos);
  EXPECT_EQ(parse_stored(to_json_text(bare)), bare);
}

TEST_F(Credential, ReaderIsStrict) {
  // Both tokens and a whole-number expires_at are required. Unknown members and trailing blanks
  // are accepted, but a repeated member, a wrongly typed optional one or text after the object
  // makes the whole record unreadable.
  const std::pair<const char*, bool> cases[] = {
      {R"({"access_token":"a","refresh_token":"r","expires_at":5})", true},
      {R"({"access_token":"a","refresh_token":"r","expires_at":5,"extra":[1]})", true},
      {R"({"access_token":"a","refresh_token":"r","expires_at":5}   )", true},
      {R"({"access_token":"a","expires_at":5})", false},
      {R"({"refresh_token":"r","expires_at":5})", false},
      {R"({"access_token":"a","refresh_token":"r"})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_at":1.5})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_at":"5"})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_at":5,"expires_at":6})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_at":5,"session_expired":"yes"})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_at":5} x)", false},
      {"{}", false},
      {"not json", false},
      {"", false},
  };
  for (const auto& [text, readable] : cases) EXPECT_EQ(parse_stored(text).has_value(), readable) << text;

  auto r = parse_stored(R"({"access_token":"a","refresh_token":"r","expires_at":5})");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->user_id);
  EXPECT_FALSE(r->session_expired);
}

TEST_F(Credential, SignOutTurnsARecordIntoTheLapsedOne) {
  Stored r{"a", "r", 99, "u", AccountProfile{}, false};
  r.sign_out();
  // Only the expired flag survives. With both tokens blank the record can no longer be used, yet
  // it still tells a lapsed session from never having signed in.
  EXPECT_EQ(r, (Stored{"", "", 0, std::nullopt, std::nullopt, true}));
  EXPECT_FALSE(r.usable());
}

TEST_F(Credential, KeyringIsReadOncePerRun) {
  keyring.put(kService, kAccountItem, R"({"access_token":"a","refresh_token":"r","expires_at":5})");
  {
    // The scope ends this lock before the next block takes its own.
    AccountLock account;
    ASSERT_TRUE(load(account));
    EXPECT_EQ(load(account)->refresh_token, "r");
  }
  // Two loads cost one read, because the second is answered by the mirror.
  EXPECT_EQ(keyring.reads.load(), 1);

  // After forgetting, an item recreated by someone else is not seen in this run.
  {
    AccountLock account;
    // Forgetting leaves the mirror loaded but empty. The item put back below is therefore not
    // looked for, and the read count stays at 1.
    forget(account);
  }
  keyring.put(kService, kAccountItem, R"({"access_token":"b","refresh_token":"s","expires_at":5})");
  AccountLock account;
  EXPECT_FALSE(load(account));
  EXPECT_EQ(keyring.reads.load(), 1);
}

// Regression: only the tokens of the request were masked, so a refresh token
// a failing service echoed was printed; a token across the 240-character cut
// showed its first half.
TEST_F(Credential, NoTokenTheCredentialHoldsReachesTheLog) {
  const std::string access = "at-0123456789abcdefghij", refresh = "rt-fedcba9876543210zyxw";
  keyring.put(kService, kAccountItem,
              R"({"access_token":")" + access + R"(","refresh_token":")" + refresh + R"(","expires_at":5})");
  {
    AccountLock account;
    // This load makes the two tokens known to the process; err_for is handed only the response.
    ASSERT_TRUE(load(account));
  }
  // In the second body 230 x's and a space fill 231 characters, so a cut at 240 would leave
  // "rt-fedcba" showing unless masking comes first. The last two bodies hold secrets that are not
  // in the credential and have to be recognised by their form.
  const std::vector<std::string> bodies = {
      "could not refresh " + refresh + " for " + access,
      std::string(230, 'x') + " " + refresh,
      "echo: Authorization: Bearer abc.def-ghi and eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhIn0.c2lnbmF0",
      "{\"refresh_token\": \"old-token-value\"} at https://anna:pw@kestro.example/x?code=123",
  };
  for (const auto& body : bodies) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(err_for(Response{503, {}, body}), "ksErr.server");
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Short beginnings are searched for, so a token that is only partly masked or cut in half is
    // caught too.
    for (const char* leak : {"at-0123", "rt-fedc", "abc.def", "eyJhbGci", "old-token", "anna:pw", "code=123"})
      EXPECT_EQ(log.find(leak), std::string::npos) << leak << " in " << log;
    EXPECT_TRUE(log.starts_with("[kestro] HTTP 503: ")) << log;
  }
}

TEST_F(Credential, UnreadableOrFailingKeyringReadsAsNoRecord) {
  // Valid JSON, but without the required members, so it reads as no record.
  keyring.put(kService, kAccountItem, "{}");
  {
    AccountLock account;
    EXPECT_FALSE(load(account));
  }
  // Without the reset the mirror would answer the next load and the failing read would never be
  // tried.
  kestro::testing::reset_state();
  keyring.fail_reads = true;
  AccountLock account;
  EXPECT_FALSE(load(account));
  // The unreadable item is left alone.
  EXPECT_EQ(keyring.get(kService, kAccountItem), "{}");
}

TEST_F(Credential, SaveUpdatesTheMirrorEvenWhenTheKeyringRefuses) {
  Stored r{"a2", "r2", 10, std::nullopt, std::nullopt, false};
  keyring.fail_writes = true;
  AccountLock account;
  // The caller learns of the failed write, but the new record is already in the mirror, so this
  // run goes on with the new tokens.
  auto saved = save(account, r);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "ksErr.keychain");
  EXPECT_EQ(load(account), r);
  EXPECT_EQ(keyring.reads.load(), 0);  // saving marked the mirror loaded

  keyring.fail_writes = false;
  ASSERT_TRUE(save(account, r));
  EXPECT_EQ(parse_stored(*keyring.get(kService, kAccountItem)), r);
}

TEST_F(Credential, LegacyItemsProbedOnceAndOnlyPixmorasDeleted) {
  EXPECT_FALSE(legacy_present());
  // The count is taken after the first call, so the test does not depend on how many items one
  // check probes.
  int probes = keyring.probes.load();
  EXPECT_FALSE(legacy_present());
  EXPECT_EQ(keyring.probes.load(), probes);  // known absent: no second probe

  // Absence was remembered above, so without a reset the items added below would go unnoticed.
  kestro::testing::reset_state();
  keyring.put(kEarlierReleaseService, kEarlierOauthItem, "old");
  keyring.put(kEarlierReleaseService, kEarlierPendingItem, "old");
  keyring.put(kEarlierReleaseService, kApiKeyItem, "old");
  keyring.put(kOlderProductService, kApiKeyItem, "theirs");
  EXPECT_TRUE(legacy_present());
  legacy_delete();
  EXPECT_FALSE(legacy_present());
  EXPECT_FALSE(keyring.get(kEarlierReleaseService, kEarlierOauthItem));
  EXPECT_FALSE(keyring.get(kEarlierReleaseService, kEarlierPendingItem));
  EXPECT_FALSE(keyring.get(kEarlierReleaseService, kApiKeyItem));
  // The older product's key belongs to that product and stays.
  EXPECT_EQ(keyring.get(kOlderProductService, kApiKeyItem), "theirs");

  // A later run does not ask again about a key the person already answered.
  kestro::testing::reset_state();
  // The older product's key is still in the keyring and would by itself give true, as the next
  // test shows. The answer must therefore be kept somewhere that reset_state does not clear.
  EXPECT_FALSE(legacy_present());
}

TEST_F(Credential, OlderProductKeyAloneAsksForANewSignIn) {
  keyring.put(kOlderProductService, kApiKeyItem, "theirs");
  EXPECT_TRUE(legacy_present());
}

}  // namespace

// Account status, refresh with the profile fetch, sign-out, forgetting an old
// sign-in and the daily recheck, against the fake service.
#include <gtest/gtest.h>

#include "kestro/account.hpp"
#include "kestro/commands.hpp"
#include "kestro/rechecks.hpp"
#include "kestro_fixture.hpp"

namespace {

using namespace pixmora;
using namespace pixmora::kestro;
using pixmora::test::KestroTest;
using json = nlohmann::json;

// Stores a sign-in record, calls the account functions and compares the returned status with the
// record left behind and the requests the fake service received. Time is the fixture's clock, so
// expiry and the daily recheck are reached by adding seconds to it. Failures set on the fake
// separate a service that cannot answer, which keeps the session and its last profile, from a
// refused token, which lapses the session once renewal cannot help. In-process state outlives a
// single call, so reset_state stands between two scenarios in one test.
const std::string kMe = "/api/integrations/pixmora/v1/me";

class Account : public KestroTest {};

TEST_F(Account, StatusJsonHasEveryMember) {
  // The argument comes back as needsRelogin. Comparing the whole object makes an added, dropped or
  // renamed member fail here, and activeWorkspaceId has to be null, not an empty string.
  json j = to_json(signed_out_status(true));
  EXPECT_EQ(j, json::parse(R"({"signedIn":false,"offline":false,"name":"","email":"","workspace":"",
      "activeWorkspaceId":null,"workspaces":[],"build":"dmg","needsRelogin":true,"sessionExpired":false,
      "checkedAt":0})"));
}

TEST_F(Account, RightAfterSignInWithoutProfile) {
  // The record carries no profile yet. Being signed in follows from the record alone, so the name
  // stays empty and checkedAt stays 0 until a fetch.
  Stored r = signed_in_record(clock + 3600);
  store(r);
  json j = to_json(cached_account());
  EXPECT_EQ(j["signedIn"], true);
  EXPECT_EQ(j["name"], "");
  EXPECT_EQ(j["workspaces"], json::array());
  EXPECT_EQ(j["checkedAt"], 0);
  EXPECT_TRUE(fake.requests().empty());  // the cached status asks nobody
}

TEST_F(Account, RefreshFetchesAndKeepsTheProfile) {
  store(signed_in_record(clock + 3600));
  AccountStatus s = refresh_account();
  EXPECT_TRUE(s.signed_in);
  EXPECT_FALSE(s.offline);
  EXPECT_EQ(s.name, "Alva Lind");
  EXPECT_EQ(s.email, "alva@example.com");
  EXPECT_EQ(s.workspace, "Studio Lind");
  EXPECT_EQ(s.active_workspace_id, "ws-1");
  ASSERT_EQ(s.workspaces.size(), 2u);
  EXPECT_EQ(s.workspaces[1], (KsWorkspace{"ws-2", "byran", "Byrån", "member", "en"}));
  EXPECT_EQ(s.checked_at, clock);
  // Equal to checked_at here, but the two part when a fetch fails: then only this one moves.
  EXPECT_EQ(LAST_CHECK.load(), clock);

  auto record = stored();
  ASSERT_TRUE(record);
  // The fetched user id and profile are written back into the record, which is what lets a later
  // status show them without a request.
  EXPECT_EQ(record->user_id, "user-1");
  ASSERT_TRUE(record->profile);
  EXPECT_EQ(record->profile->checked_at, clock);
  auto me = fake.requests_to("GET", kMe);
  ASSERT_EQ(me.size(), 1u);
  // The workspace ids arrive in this very answer, so the request names no workspace.
  EXPECT_FALSE(me[0].header("x-quarn-workspace"));
}

TEST_F(Account, EmptyWorkspaceIdsAreDropped) {
  // An empty id drops the entry from the list and also voids the active workspace, name included:
  // the status shows an empty workspace, not "Ghost".
  fake.set_profile(json::parse(R"({"user":{"id":"u","name":"N","email":"e"},
      "workspaces":[{"id":"","name":"Ghost"},{"id":"ws-9","name":"Real"}],
      "active_workspace":{"id":"","name":"Ghost"}})"));
  store(signed_in_record(clock + 3600));
  AccountStatus s = refresh_account();
  EXPECT_EQ(s.workspace, "");
  EXPECT_FALSE(s.active_workspace_id);
  ASSERT_EQ(s.workspaces.size(), 1u);
  EXPECT_EQ(s.workspaces[0].id, "ws-9");
  EXPECT_EQ(s.workspaces[0].slug, "");  // absent members read as empty
}

TEST_F(Account, UnreachableServiceGivesOfflineWithTheLastProfile) {
  store(signed_in_record(clock + 3600));
  AccountStatus first = refresh_account();
  // Moving the clock tells the two times apart: checked_at keeps the old value while LAST_CHECK
  // ends 100 seconds later.
  clock += 100;
  fake.fail("GET", kMe, 503, "");
  ::testing::internal::CaptureStderr();
  AccountStatus s = refresh_account();
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(s.signed_in);
  EXPECT_TRUE(s.offline);
  EXPECT_EQ(s.workspaces, first.workspaces);
  EXPECT_EQ(s.checked_at, first.checked_at);
  EXPECT_EQ(LAST_CHECK.load(), clock);  // moved on even though it failed

  // A stopped server fails at the connection instead of answering 503, and must still give offline
  // with the stored profile.
  fake.stop();
  AccountStatus down = refresh_account();
  EXPECT_TRUE(down.offline);
  EXPECT_EQ(down.name, "Alva Lind");
}

TEST_F(Account, ProfileRefusingEvenARenewedTokenLapsesTheSession) {
  store(signed_in_record(clock + 3600));
  // Two refusals cover the first request and its retry with the renewed token. With a single one
  // the retry would succeed and the session would live on.
  fake.fail("GET", kMe, 401, "", 2);
  AccountStatus s = refresh_account();
  EXPECT_FALSE(s.signed_in);
  EXPECT_TRUE(s.session_expired);
  EXPECT_FALSE(s.offline);
  EXPECT_EQ(fake.count("POST", "/oauth/token"), 1);
  EXPECT_EQ(fake.count("GET", kMe), 2);
  ASSERT_TRUE(stored());
  EXPECT_TRUE(stored()->session_expired);

  // A lapsed session is answered at once, without the network.
  fake.clear_requests();
  // True asks for a refresh, yet the lapsed record decides first.
  AccountStatus again = ks_account(true);
  EXPECT_TRUE(again.session_expired);
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(Account, ProfileRefusedOnceIsRetriedWithANewToken) {
  store(signed_in_record(clock + 3600));
  // By the local clock the token is good for another hour, so only the service's refusal can set
  // off the renewal.
  fake.expire_access_tokens();
  AccountStatus s = refresh_account();
  EXPECT_TRUE(s.signed_in);
  EXPECT_FALSE(s.offline);
  EXPECT_EQ(s.name, "Alva Lind");
  EXPECT_EQ(fake.count("POST", "/oauth/token"), 1);
}

TEST_F(Account, RefusedRefreshDuringRefreshIsNotOffline) {
  // An expiry equal to the clock already counts as due, so the token is renewed before the profile
  // is fetched.
  store(signed_in_record(clock));
  fake.fail("POST", "/oauth/token", 401, "");
  AccountStatus s = refresh_account();
  EXPECT_FALSE(s.signed_in);
  EXPECT_TRUE(s.session_expired);
  EXPECT_FALSE(s.offline);
  EXPECT_EQ(account_events().size(), 1u);

  kestro::testing::reset_state();
  store(signed_in_record(clock));
  // A 500 says nothing about the refresh token, unlike the 401 above, so the session is kept and
  // only reported as offline.
  fake.fail("POST", "/oauth/token", 500, "");
  AccountStatus busy = refresh_account();
  EXPECT_TRUE(busy.signed_in);
  EXPECT_TRUE(busy.offline);
}

TEST_F(Account, LogoutRevokesExactlyOnceAndForgets) {
  Stored r = signed_in_record(clock + 3600);
  store(r);
  keyring.put("se.quarn.pixmora", kPendingItem, "p");
  keyring.put(kEarlierReleaseService, kEarlierOauthItem, "old");
  fake.fail("POST", "/oauth/revoke", 500, "");  // the answer is ignored
  AccountStatus s = logout();
  EXPECT_FALSE(s.signed_in);
  EXPECT_FALSE(s.needs_relogin);
  auto revokes = fake.requests_to("POST", "/oauth/revoke");
  ASSERT_EQ(revokes.size(), 1u);
  // The refresh token is the one revoked, copied from the record before logout deletes it.
  EXPECT_EQ(revokes[0].body, "token=" + r.refresh_token + "&client_id=pixmora-mac");
  EXPECT_FALSE(stored());
  EXPECT_FALSE(keyring.get("se.quarn.pixmora", kPendingItem));
  EXPECT_FALSE(keyring.get(kEarlierReleaseService, kEarlierOauthItem));
  EXPECT_FALSE(cached_account().signed_in);

  // Without a record nothing is revoked.
  fake.clear_requests();
  EXPECT_FALSE(logout().signed_in);
  EXPECT_EQ(fake.count("POST", "/oauth/revoke"), 0);
}

TEST_F(Account, ForgetOldSignInClearsALapsedSessionAndLegacyItems) {
  Stored r = signed_in_record(clock);
  // This blanks the tokens and sets session_expired but leaves an item in the keyring, which is
  // the state to be cleared.
  r.sign_out();
  store(r);
  keyring.put(kEarlierReleaseService, kApiKeyItem, "old");
  AccountStatus before = cached_account();
  EXPECT_TRUE(before.needs_relogin);
  EXPECT_TRUE(before.session_expired);

  AccountStatus after = forget_old_sign_in();
  EXPECT_EQ(to_json(after), to_json(signed_out_status(false)));
  EXPECT_FALSE(stored());

  // A live session is kept.
  Stored live = signed_in_record(clock + 3600);
  store(live);
  // Emptying the in-process state after storing forces the live record to be read back from the
  // keyring.
  kestro::testing::reset_state();
  EXPECT_TRUE(forget_old_sign_in().signed_in);
  EXPECT_EQ(stored(), live);
}

TEST_F(Account, DailyRecheckOnlyAfterAFirstRefreshAndADayLater) {
  EXPECT_FALSE(recheck_due(1000, 0));
  // 86404 - 5 is 86399, one second short of a day and not due. 86405 - 5 is 86400, and exactly a
  // day is enough.
  EXPECT_FALSE(recheck_due(86399 + 5, 5));
  EXPECT_TRUE(recheck_due(86400 + 5, 5));

  // The expiry lies beyond the 86400 seconds added below, so the token is still valid at the
  // recheck.
  store(signed_in_record(clock + 100000));
  EXPECT_FALSE(recheck_once());  // the UI has not refreshed yet
  EXPECT_TRUE(fake.requests().empty());

  refresh_account();
  clock += 3600;
  EXPECT_FALSE(recheck_once());
  // Together with the 3600 above this makes exactly 86400 seconds since the refresh. It is only
  // due if the declined recheck did not move the last check time.
  clock += 86400 - 3600;
  EXPECT_TRUE(recheck_once());
  auto events = account_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["signedIn"], true);
  EXPECT_EQ(events[0].payload["name"], "Alva Lind");
  EXPECT_EQ(fake.count("GET", kMe), 2);
}

TEST_F(Account, CommandsAnswerThroughTheDispatcher) {
  store(signed_in_record(clock + 3600));
  auto cached = app.invoke("ks_account", json{{"refresh", false}});
  ASSERT_TRUE(cached.is_ok()) << cached.error();
  EXPECT_EQ(cached.value()["signedIn"], true);
  EXPECT_EQ(cached.value()["name"], "");

  auto refreshed = app.invoke("ks_recheck");
  ASSERT_TRUE(refreshed.is_ok());
  EXPECT_EQ(refreshed.value()["name"], "Alva Lind");

  // A string is refused, not read as true.
  auto bad = app.invoke("ks_account", json{{"refresh", "yes"}});
  EXPECT_FALSE(bad.is_ok());

  // No sign-in was started in this test, so there is nothing for the callback to complete.
  auto complete = app.invoke("ks_login_complete", json{{"callbackUrl", "pixmora://oauth/callback?code=x"}});
  ASSERT_FALSE(complete.is_ok());
  EXPECT_EQ(complete.error(), "ksErr.ignored");

  auto cancel = app.invoke("ks_cancel_login");
  ASSERT_TRUE(cancel.is_ok());
  EXPECT_TRUE(cancel.value().is_null());

  auto out = app.invoke("ks_logout");
  ASSERT_TRUE(out.is_ok());
  EXPECT_EQ(out.value()["signedIn"], false);
  auto forget = app.invoke("ks_forget_old_sign_in");
  ASSERT_TRUE(forget.is_ok());
  EXPECT_EQ(forget.value()["needsRelogin"], false);
  // Commands answer; they send no events.
  EXPECT_TRUE(account_events().empty());
}

}  // namespace

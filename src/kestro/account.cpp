/*
 * Derives the account status for the UI from the stored sign-in record, and updates that record on
 * refresh, sign-out and cleanup. Each of these operations takes an AccountLock and hands it to the
 * calls that load, renew, save or forget the record. A refresh renews the token if needed, fetches
 * the profile, merges it into the record, saves and then builds the status, while the cached path
 * only loads and builds. The app handle is separate shared state, an atomic pointer through which
 * status events go out.
 */
#include "kestro/account.hpp"

#include "kestro/errors.hpp"
#include "kestro/seams.hpp"
#include "kestro/tokens.hpp"

namespace pixmora::kestro {

using json = nlohmann::json;

// Every key is present in each answer: without an active workspace, activeWorkspaceId is null
// rather than left out.
json to_json(const AccountStatus& s) {
  json workspaces = json::array();
  for (const auto& ws : s.workspaces) workspaces.push_back(json(to_json(ws)));
  return json{{"signedIn", s.signed_in},
              {"offline", s.offline},
              {"name", s.name},
              {"email", s.email},
              {"workspace", s.workspace},
              {"activeWorkspaceId", s.active_workspace_id ? json(*s.active_workspace_id) : json(nullptr)},
              {"workspaces", std::move(workspaces)},
              {"build", s.build},
              {"needsRelogin", s.needs_relogin},
              {"sessionExpired", s.session_expired},
              {"checkedAt", s.checked_at}};
}

AccountStatus status_from(const Stored& record, bool offline, bool legacy) {
  AccountStatus s;
  s.signed_in = record.usable();
  s.offline = offline;
  if (const auto& p = record.profile) {
    s.name = p->name;
    s.email = p->email;
    if (p->active) {
      s.workspace = p->active->name;
      s.active_workspace_id = p->active->id;
    }
    // A record that is no longer usable keeps its name, email and active workspace in the status,
    // but its workspace list stays empty.
    if (s.signed_in) s.workspaces = p->workspaces;
    s.checked_at = p->checked_at;
  }
  // Both flags can be set only while signed out, so a usable record hides leftovers of an old
  // sign-in.
  s.needs_relogin = legacy && !s.signed_in;
  s.session_expired = !s.signed_in && record.session_expired;
  return s;
}

AccountStatus signed_out_status(bool legacy) {
  AccountStatus s;
  s.needs_relogin = legacy;
  return s;
}

// --- the profile fetch ------------------------------------------------------------

Result<ProfileAnswer> fetch_profile(const Token& token) {
  auto c = client();
  if (!c) return Error{c.error()};
  Request request(Method::Get, api_origin() + std::string(kApiPrefix) + "/me");
  request.bearer(token).timeout(kProfileTimeout);
  auto answer = c->send(request);
  if (!answer) return Error{answer.error()};
  // refresh_account compares this key with kAuth to decide whether to renew the token and try
  // again.
  if (!answer->success()) return Error{err_for(*answer, {token})};

  // With exceptions off, a body that doesn't parse gives a discarded value, which is not an object
  // and so ends as kServer.
  auto j = json::parse(answer->body, nullptr, false);
  if (!j.is_object()) return Error{err::kServer};
  auto user = j.find("user");
  if (user == j.end() || !user->is_object()) return Error{err::kServer};
  // Missing or non-string members become empty text; calling get on another type would throw.
  auto text = [](const json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  ProfileAnswer out;
  if (auto id = user->find("id"); id != user->end() && id->is_string()) out.user_id = id->get<std::string>();
  out.name = text(*user, "name");
  out.email = text(*user, "email");
  if (auto list = j.find("workspaces"); list != j.end() && list->is_array())
    for (const auto& ws : *list) out.workspaces.push_back(workspace_from(ws));
  if (auto active = j.find("active_workspace"); active != j.end() && active->is_object())
    out.active = workspace_from(*active);
  return out;
}

void apply_answer(Stored& record, const ProfileAnswer& answer, std::int64_t checked_at) {
  AccountProfile p;
  p.name = answer.name;
  p.email = answer.email;
  for (const auto& ws : answer.workspaces)
    if (!ws.id.empty()) p.workspaces.push_back(ws);
  // An active workspace with an empty id counts as none, so status_from reports no active id.
  if (answer.active && !answer.active->id.empty()) p.active = answer.active;
  p.checked_at = checked_at;
  record.profile = std::move(p);
  record.session_expired = false;
  if (!record.user_id) record.user_id = answer.user_id;
}

// --- status commands --------------------------------------------------------------

AccountStatus cached_account() {
  // No profile is fetched here, so offline being false does not mean the service was reached.
  AccountLock account;
  bool legacy = legacy_present();
  auto record = load(account);
  if (!record) return signed_out_status(legacy);
  return status_from(*record, false, legacy);
}

AccountStatus refresh_account() {
  // Stored before the lock is taken, so a refresh that later fails or finds no record counts as a
  // check too.
  LAST_CHECK.store(now());
  AccountLock account;
  bool legacy = legacy_present();
  auto record = load(account);
  if (!record) return signed_out_status(legacy);
  if (!record->usable()) return status_from(*record, false, legacy);

  // Any key other than kSignedOut is reported as offline, with the last stored profile still
  // shown.
  auto failed_renewal = [&](const std::string& key) {
    // After a refused refresh token the record is already the lapsed one.
    return status_from(*record, key != err::kSignedOut, legacy);
  };
  if (auto s = fresh(account, *record, false); !s) return failed_renewal(s.error());

  // The token is read from the record only after fresh has worked on it, and read again after the
  // forced renewal below; a copy taken earlier could be the refused one.
  auto profile = fetch_profile(Token(record->access_token));
  if (!profile && profile.error() == err::kAuth) {
    if (auto s = fresh(account, *record, true); !s) return failed_renewal(s.error());
    profile = fetch_profile(Token(record->access_token));
    if (!profile && profile.error() == err::kAuth) {
      // Even a freshly renewed token is refused: the session is over.
      record->sign_out();
      (void)save(account, *record);
      return status_from(*record, false, legacy);
    }
  }
  if (!profile) return status_from(*record, true, legacy);

  // The status is built from the record in memory, so the answer does not depend on whether the
  // save succeeds.
  apply_answer(*record, *profile, now());
  (void)save(account, *record);
  return status_from(*record, false, legacy);
}

AccountStatus ks_account(bool refresh) { return refresh ? refresh_account() : cached_account(); }

AccountStatus logout() {
  AccountLock account;
  // The record is loaded before forget removes it, because the revoke request needs its refresh
  // token. The local sign-out below runs whatever the service answers.
  auto record = load(account);
  if (record && record->usable()) {
    if (auto c = client()) {
      Request revoke(Method::Post, api_origin() + "/oauth/revoke");
      revoke.form({{"token", record->refresh_token}, {"client_id", std::string(kClientId)}}).timeout(kRevokeTimeout);
      (void)c->send(revoke);  // best effort
    }
  }
  forget(account);
  pending_delete();
  legacy_delete();
  return signed_out_status(false);
}

AccountStatus forget_old_sign_in() {
  {
    // The inner scope releases the lock before cached_account takes its own. A usable record is
    // kept; only a lapsed one is forgotten.
    AccountLock account;
    auto record = load(account);
    if (record && !record->usable()) forget(account);
  }
  legacy_delete();
  return cached_account();
}

// --- events -----------------------------------------------------------------------

namespace {
// Not owned: the App has to outlive its use here, or clear_app_handle must run first.
std::atomic<app::App*> g_app{nullptr};
}

void keep_app_handle(app::App& app) {
  app::App* none = nullptr;
  // The exchange succeeds only while the pointer is null, so the first handle stays and later
  // calls change nothing until it is cleared.
  g_app.compare_exchange_strong(none, &app);
}

app::App* app_handle() { return g_app.load(); }

namespace detail {
void clear_app_handle() { g_app.store(nullptr); }
}  // namespace detail

void emit_account(const AccountStatus& status) {
  // One load serves both the test and the call, so a concurrent clear cannot turn the pointer null
  // in between.
  if (app::App* app = g_app.load()) app->emit(kAccountEvent, to_json(status));
}

}  // namespace pixmora::kestro

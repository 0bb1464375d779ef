/*
 * Keeps the Kestro sign-in as one JSON record in the keyring, with a copy in memory for the rest
 * of the run. Callers make an AccountLock and pass it to load(), save() or forget(), which work on
 * the shared Cache behind it; load() fills the Cache from the keyring once, and save() writes to
 * both. parse_stored() turns a malformed record into nullopt, the same as no record. The last part
 * deals with sign-in items of earlier releases and keeps what it found in LEGACY.
 */
#include "kestro/credential.hpp"

#include <set>
#include <stdexcept>

#include "context/config.hpp"
#include "kestro/seams.hpp"
#include "kestro/strict_json.hpp"
#include "redaction/redaction.hpp"

namespace pixmora::kestro {

using ojson = nlohmann::ordered_json;

static const std::string& own_service() {
  static const std::string s(context::kIdentifier);
  return s;
}

// --- workspaces and profiles ------------------------------------------------------

ojson to_json(const KsWorkspace& ws) {
  ojson j = ojson::object();
  j["id"] = ws.id;
  j["slug"] = ws.slug;
  j["name"] = ws.name;
  j["role"] = ws.role;
  j["locale"] = ws.locale;
  return j;
}

// Lenient where profile_from() is strict: a missing or mistyped member becomes an empty string,
// and a value that is not an object gives an empty workspace.
KsWorkspace workspace_from(const nlohmann::json& j) {
  KsWorkspace ws;
  if (!j.is_object()) return ws;
  auto text = [&](const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  ws.id = text("id");
  ws.slug = text("slug");
  ws.name = text("name");
  ws.role = text("role");
  ws.locale = text("locale");
  return ws;
}

// --- the record's JSON form -------------------------------------------------------

void Stored::sign_out() {
  // An empty refresh_token makes usable() false; session_expired stays behind to mark the record
  // as a lapsed session.
  access_token.clear();
  refresh_token.clear();
  user_id.reset();
  profile.reset();
  expires_at = 0;
  session_expired = true;
}

std::string to_json_text(const Stored& r) {
  ojson j = ojson::object();
  j["access_token"] = r.access_token;
  j["refresh_token"] = r.refresh_token;
  j["expires_at"] = r.expires_at;
  // An absent user_id is written as null, while an absent profile is left out; parse_stored()
  // takes either form for both.
  j["user_id"] = r.user_id ? ojson(*r.user_id) : ojson(nullptr);
  if (r.profile) {
    ojson p = ojson::object();
    p["name"] = r.profile->name;
    p["email"] = r.profile->email;
    p["workspaces"] = ojson::array();
    for (const auto& ws : r.profile->workspaces) p["workspaces"].push_back(to_json(ws));
    p["active_workspace"] = r.profile->active ? to_json(*r.profile->active) : ojson(nullptr);
    p["checked_at"] = r.profile->checked_at;
    j["profile"] = std::move(p);
  }
  j["session_expired"] = r.session_expired;
  // dump() throws on text that is not valid UTF-8; save() catches that.
  return j.dump();
}

namespace {
// Thrown by the need helpers and profile_from() and caught in parse_stored(), so a single failed
// check drops the whole record.
struct Unreadable : std::runtime_error {
  Unreadable() : std::runtime_error("unreadable record") {}
};

const nlohmann::json& need(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) throw Unreadable();
  return *it;
}

std::string need_string(const nlohmann::json& v) {
  if (!v.is_string()) throw Unreadable();
  return v.get<std::string>();
}

std::int64_t need_int(const nlohmann::json& v) {
  if (auto i = strict_int64(v)) return *i;
  throw Unreadable();
}

AccountProfile profile_from(const nlohmann::json& p) {
  if (!p.is_object()) throw Unreadable();
  AccountProfile out;
  out.name = need_string(need(p, "name"));
  out.email = need_string(need(p, "email"));
  const auto& list = need(p, "workspaces");
  if (!list.is_array()) throw Unreadable();
  for (const auto& ws : list) {
    if (!ws.is_object()) throw Unreadable();
    out.workspaces.push_back(workspace_from(ws));
  }
  if (auto it = p.find("active_workspace"); it != p.end() && !it->is_null()) {
    if (!it->is_object()) throw Unreadable();
    out.active = workspace_from(*it);
  }
  out.checked_at = need_int(need(p, "checked_at"));
  return out;
}
}  // namespace

std::optional<Stored> parse_stored(std::string_view text) {
  // A member named twice in any object makes the record unreadable.
  auto parsed = parse_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const nlohmann::json& j = *parsed;
  try {
    Stored r;
    r.access_token = need_string(need(j, "access_token"));
    r.refresh_token = need_string(need(j, "refresh_token"));
    r.expires_at = need_int(need(j, "expires_at"));
    if (auto it = j.find("user_id"); it != j.end() && !it->is_null()) r.user_id = need_string(*it);
    if (auto it = j.find("profile"); it != j.end() && !it->is_null()) r.profile = profile_from(*it);
    // May be missing, which leaves it false, but unlike user_id and profile it may not be null.
    if (auto it = j.find("session_expired"); it != j.end()) {
      if (!it->is_boolean()) throw Unreadable();
      r.session_expired = it->get<bool>();
    }
    return r;
  } catch (const Unreadable&) {
    return std::nullopt;
  }
}

// --- the mirror and the lock ------------------------------------------------------

static std::mutex& account_mutex() {
  static std::mutex m;
  return m;
}

static Cache& account_cache() {
  static Cache cache;
  return cache;
}

// Waits until the mutex is free. The mutex is not recursive, so code that was handed an
// AccountLock has to use that one; making a second on the same thread would deadlock.
AccountLock::AccountLock() : lock_(account_mutex()), cache_(&account_cache()) {}

std::optional<Stored> stored_read() {
  auto got = keyring().read(own_service(), kAccountItem);
  // An item that is not found and a record that does not parse look the same to the caller.
  if (!got.found()) return std::nullopt;
  return parse_stored(got.secret);
}

Status kc_write(std::string_view json_text) {
  if (!keyring().write(own_service(), kAccountItem, json_text)) return Error{err::kKeychain};
  return done();
}

std::optional<Stored> load(AccountLock& account) {
  Cache& c = account.cache();
  if (!c.loaded) {
    c.record = stored_read();
    // Set even when nothing was read, so an empty keyring is not asked again in this run.
    c.loaded = true;
    if (c.record) redaction::remember("kestro", {c.record->access_token, c.record->refresh_token});
  }
  return c.record;
}

Status save(AccountLock& account, const Stored& record) {
  std::string text;
  // The text is made first: if that fails, the mirror and the keyring both keep the former record.
  // If only the keyring write fails, the mirror already holds the new record and this run goes on
  // with it.
  try {
    text = to_json_text(record);
  } catch (...) {
    return Error{err::kKeychain};  // e.g. a token that is not valid UTF-8
  }
  Cache& c = account.cache();
  c.record = record;
  c.loaded = true;
  redaction::remember("kestro", {record.access_token, record.refresh_token});
  return kc_write(text);
}

void forget(AccountLock& account) {
  Cache& c = account.cache();
  c.record.reset();
  // Still counts as loaded, so load() does not bring back an item whose removal failed.
  c.loaded = true;
  (void)keyring().remove(own_service(), kAccountItem);
}

// --- items of earlier releases ----------------------------------------------------

static bool older_product_key_pending() {
  // The older product's key stays in place, so its presence alone cannot tell whether it was dealt
  // with; it is pending only while Pixmora's own note is missing.
  return keyring().exists(kOlderProductService, kApiKeyItem) && !keyring().exists(own_service(), kLegacyAnsweredItem);
}

bool legacy_present() {
  // Only Unknown leads to the keyring. The result is then kept for the run, and the probing below
  // ends at the first item found.
  Legacy known = LEGACY.load();
  if (known == Legacy::Present) return true;
  if (known == Legacy::Absent) return false;
  bool found = keyring().exists(kEarlierReleaseService, kEarlierOauthItem) ||
               keyring().exists(kEarlierReleaseService, kApiKeyItem) || older_product_key_pending();
  LEGACY.store(found ? Legacy::Present : Legacy::Absent);
  return found;
}

void legacy_delete() {
  (void)keyring().remove(kEarlierReleaseService, kEarlierOauthItem);
  (void)keyring().remove(kEarlierReleaseService, kEarlierPendingItem);
  (void)keyring().remove(kEarlierReleaseService, kApiKeyItem);
  // older_product_key_pending() looks at whether the note exists, not at its text.
  if (older_product_key_pending()) (void)keyring().write(own_service(), kLegacyAnsweredItem, "1");
  // Holds for this run even if a removal failed; the next run starts at Unknown and probes again.
  LEGACY.store(Legacy::Absent);
}

void pending_delete() { (void)keyring().remove(own_service(), kPendingItem); }

}  // namespace pixmora::kestro

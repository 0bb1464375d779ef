#pragma once
// The stored Kestro sign-in: the credential record, its keyring items, and
// the in-process mirror behind the account lock.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestro/result.hpp"

namespace pixmora::kestro {

// Keyring items: service and account.
inline constexpr std::string_view kAccountItem = "kestro-account-v1";
inline constexpr std::string_view kPendingItem = "kestro-login-pending-v1";
// An earlier release's items, checked for and deleted.
inline constexpr std::string_view kEarlierReleaseService = "se.quarn.pixmora.beta";
inline constexpr std::string_view kEarlierOauthItem = "kestro-oauth-v1";
inline constexpr std::string_view kEarlierPendingItem = "kestro-oauth-pending-v1";
inline constexpr std::string_view kApiKeyItem = "kestro-api-key";
// An older product of the same maker: its key is only looked at, never deleted,
// since that product may still be using it.
inline constexpr std::string_view kOlderProductService = "se.quarn.quarnframe";
// Pixmora's own note that the person already answered the older product's sign-in.
inline constexpr std::string_view kLegacyAnsweredItem = "kestro-legacy-answered-v1";

struct KsWorkspace {
  std::string id, slug, name, role, locale;
  friend bool operator==(const KsWorkspace&, const KsWorkspace&) = default;
};
nlohmann::ordered_json to_json(const KsWorkspace& ws);
// Every member defaults to the empty string (also when it is not a string).
KsWorkspace workspace_from(const nlohmann::json& j);

struct AccountProfile {
  std::string name, email;
  std::vector<KsWorkspace> workspaces;
  std::optional<KsWorkspace> active;
  std::int64_t checked_at = 0;
  friend bool operator==(const AccountProfile&, const AccountProfile&) = default;
};

struct Stored {
  std::string access_token;
  std::string refresh_token;  // empty: no usable session
  std::int64_t expires_at = 0;
  std::optional<std::string> user_id;
  std::optional<AccountProfile> profile;
  bool session_expired = false;

  // Into the lapsed-session record.
  void sign_out();
  bool usable() const { return !refresh_token.empty(); }
  friend bool operator==(const Stored&, const Stored&) = default;
};

// The keyring form, members in a fixed order.
std::string to_json_text(const Stored& record);
// Strict: required members, their types, no repeated member, nothing after the object.
std::optional<Stored> parse_stored(std::string_view text);

// The in-process mirror; only reachable through an AccountLock.
struct Cache {
  std::optional<Stored> record;
  bool loaded = false;
};

// The account lock (`kestro::ACCOUNT`): held by everything that reads or changes
// the credential, across its keyring and token work.
class AccountLock {
 public:
  AccountLock();
  Cache& cache() { return *cache_; }

 private:
  std::unique_lock<std::mutex> lock_;
  Cache* cache_;
};

// A copy of the record; the keyring is read on the first call of the run only.
std::optional<Stored> load(AccountLock& account);
// Into the mirror first, then the keyring; "ksErr.keychain" when the keyring write fails.
Status save(AccountLock& account, const Stored& record);
// Empties the mirror and deletes the keyring item; errors are ignored.
void forget(AccountLock& account);

// Blocking keyring steps.
std::optional<Stored> stored_read();
Status kc_write(std::string_view json_text);

enum class Legacy : int { Unknown, Present, Absent };
inline std::atomic<Legacy> LEGACY{Legacy::Unknown};

// Whether sign-in items of an earlier release (or the older product's key) exist; probes once per run.
bool legacy_present();
// Deletes Pixmora's own earlier-release items and notes the older product's key as answered.
void legacy_delete();
// Deletes the pending sign-in item; errors are ignored.
void pending_delete();

}  // namespace pixmora::kestro

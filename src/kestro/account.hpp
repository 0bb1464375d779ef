#pragma once
// The account status the web UI sees (never a token), the account refresh
// with its profile fetch, sign-out and forgetting an old sign-in.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "kestro/credential.hpp"
#include "kestro/http.hpp"

namespace pixmora::kestro {

inline constexpr std::string_view kAccountEvent = "pixmora://account";
inline constexpr std::string_view kBuildChannel = "dmg";
inline constexpr std::chrono::seconds kProfileTimeout{30};
inline constexpr std::chrono::seconds kRevokeTimeout{8};

struct AccountStatus {
  bool signed_in = false;
  bool offline = false;
  std::string name, email, workspace;
  std::optional<std::string> active_workspace_id;
  std::vector<KsWorkspace> workspaces;
  std::string build = std::string(kBuildChannel);
  bool needs_relogin = false;
  bool session_expired = false;
  std::int64_t checked_at = 0;
};
nlohmann::json to_json(const AccountStatus& status);

AccountStatus status_from(const Stored& record, bool offline, bool legacy);
AccountStatus signed_out_status(bool legacy);

// What the profile fetch answers.
struct ProfileAnswer {
  std::optional<std::string> user_id;
  std::string name, email;
  std::vector<KsWorkspace> workspaces;
  std::optional<KsWorkspace> active;
};
// GET /me with `token`; "ksErr.auth" when the service refuses the token.
Result<ProfileAnswer> fetch_profile(const Token& token);
// The profile replaces the record's as a whole (workspaces without id dropped);
// an existing user id is kept.
void apply_answer(Stored& record, const ProfileAnswer& answer, std::int64_t checked_at);

// Unix seconds of the start of the last account refresh; 0 before the first.
inline std::atomic<std::int64_t> LAST_CHECK{0};

AccountStatus cached_account();
// Never fails: trouble shows as "offline" with the last known profile.
AccountStatus refresh_account();
AccountStatus ks_account(bool refresh);
AccountStatus logout();
AccountStatus forget_old_sign_in();

// The application handle background work sends events through; kept once.
void keep_app_handle(app::App& app);
app::App* app_handle();
// Sends the status as "pixmora://account" when the handle is known.
void emit_account(const AccountStatus& status);

}  // namespace pixmora::kestro

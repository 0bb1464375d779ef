#pragma once
// The token endpoint, renewal of the access token shortly before it expires,
// rotation after a refused token, and the lapse when the refresh token is refused.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kestro/credential.hpp"
#include "kestro/http.hpp"

namespace pixmora::kestro {

inline constexpr std::string_view kClientId = "pixmora-mac";
inline constexpr std::int64_t kRenewalMargin = 90;  // seconds
inline constexpr std::chrono::seconds kTokenTimeout{30};

struct TokenResp {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_in = 0;
};
// Strict: both tokens and "expires_in" (an integer) are required.
std::optional<TokenResp> parse_token_resp(std::string_view body);

// One token request: granted, refused with a status (body not read), or failed with a key.
struct TokenOutcome {
  std::variant<TokenResp, std::uint16_t, Error> value;
  bool granted() const { return value.index() == 0; }
};
TokenOutcome token_request(const FormPairs& pairs);

// The key of a refused code exchange: 429 busy, 403 permission, 401 auth, else server.
std::string status_err(std::uint16_t status);

struct Proceed {
  TokenResp tokens;
};
struct Lapsed {};
std::variant<Proceed, Lapsed, Error> refresh_outcome(const TokenOutcome& outcome);

// Makes `record`'s access token usable (renewing it when at most 90 s remain,
// or always with `force`); writes renewed tokens through `save`. The caller
// holds the account lock and passes its working copy.
Status fresh(AccountLock& account, Stored& record, bool force);

// A usable access token, renewed first when needed; "ksErr.signedOut" without a session.
Result<Token> access_token();

// After a 401 with `refused`: the token to resend with. When another request
// already renewed it, the stored token comes back without a new refresh.
Result<Token> rotate_after_401(const Token& refused);

// The owner tag of the signed-in user; none when signed out, lapsed or without a user id.
std::optional<std::string> owner_tag();

// The signed-in user's role in a workspace: from the account's workspace
// list, else its current workspace; none when signed out or not found.
std::optional<std::string> workspace_role(std::string_view workspace);

}  // namespace pixmora::kestro

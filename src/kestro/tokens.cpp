/*
 * Obtains and renews access tokens for the stored account and answers questions about its user.
 * Each entry point takes the account lock and loads the record; the two that return a token then
 * let fresh decide whether a refresh is due. The lock is held through the network request and the
 * save, so refreshes of one record don't overlap. A refused refresh token clears the session and
 * announces it, while other failures leave the record as it was.
 */
#include "kestro/tokens.hpp"

#include "kestro/account.hpp"
#include "kestro/errors.hpp"
#include "kestro/seams.hpp"
#include "language/language.hpp"

namespace pixmora::kestro {

std::optional<TokenResp> parse_token_resp(std::string_view body) {
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto access = j.find("access_token");
  auto refresh = j.find("refresh_token");
  auto expires = j.find("expires_in");
  if (access == j.end() || !access->is_string() || refresh == j.end() || !refresh->is_string() ||
      expires == j.end() || !expires->is_number_integer())
    return std::nullopt;
  // Values above the signed maximum would change on conversion to int64, so they are refused
  // first.
  if (expires->is_number_unsigned() && expires->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return std::nullopt;
  return TokenResp{access->get<std::string>(), refresh->get<std::string>(), expires->get<std::int64_t>()};
}

// A refusal comes back as its bare status, because its meaning depends on the caller:
// refresh_outcome reads 400 as a lapse, while status_err maps it to a server error.
TokenOutcome token_request(const FormPairs& pairs) {
  auto c = client();
  if (!c) return {Error{err::kNetwork}};
  Request request(Method::Post, api_origin() + "/oauth/token");
  request.form(pairs).timeout(kTokenTimeout);
  auto answer = c->send(request);
  if (!answer) return {Error{answer.error()}};
  if (!answer->success()) return {answer->status};
  auto tokens = parse_token_resp(answer->body);
  if (!tokens) return {Error{err::kServer}};
  return {std::move(*tokens)};
}

std::string status_err(std::uint16_t status) {
  switch (status) {
    case 429: return std::string(err::kBusy);
    case 403: return std::string(err::kPermission);
    case 401: return std::string(err::kAuth);
    default: return std::string(err::kServer);
  }
}

std::variant<Proceed, Lapsed, Error> refresh_outcome(const TokenOutcome& outcome) {
  if (auto* tokens = std::get_if<TokenResp>(&outcome.value)) return Proceed{*tokens};
  if (auto* error = std::get_if<Error>(&outcome.value)) return *error;
  auto status = std::get<std::uint16_t>(outcome.value);
  // Only these two end the session. A 403 or 503 becomes an error and the refresh token is kept
  // for a later attempt.
  if (status == 400 || status == 401) return Lapsed{};
  if (status == 429) return Error{err::kBusy};
  return Error{err::kServer};
}

Status fresh(AccountLock& account, Stored& record, bool force) {
  if (record.refresh_token.empty()) return Error{err::kSignedOut};
  // With the clock at 1000, a token expiring at 1091 is kept and one expiring at 1090 is renewed.
  if (!force && now() + kRenewalMargin < record.expires_at) return done();

  auto outcome = refresh_outcome(token_request({{"grant_type", "refresh_token"},
                                                {"refresh_token", record.refresh_token},
                                                {"client_id", std::string(kClientId)}}));
  if (auto* error = std::get_if<Error>(&outcome)) return *error;
  if (auto* granted = std::get_if<Proceed>(&outcome)) {
    record.access_token = granted->tokens.access_token;
    record.refresh_token = granted->tokens.refresh_token;
    record.expires_at = now() + granted->tokens.expires_in;
    return save(account, record);
  }
  // The service no longer accepts the refresh token: the session lapses.
  record.sign_out();
  Status saved = save(account, record);
  // Sent while the lock is held, so no newer status can overtake it.
  emit_account(status_from(record, false, LEGACY.load() == Legacy::Present));
  // The status has gone out even if saving failed; the save error then takes precedence over
  // signed-out.
  if (!saved) return saved;
  return Error{err::kSignedOut};
}

Result<Token> access_token() {
  AccountLock account;
  auto record = load(account);
  if (!record) return Error{err::kSignedOut};
  if (auto s = fresh(account, *record, false); !s) return Error{s.error()};
  return Token(record->access_token);
}

Result<Token> rotate_after_401(const Token& refused) {
  AccountLock account;
  auto record = load(account);
  if (!record) return Error{err::kSignedOut};
  // If two requests are refused with token A, the first to get the lock renews it to B. The second
  // then finds B stored and takes it, without spending another refresh.
  if (!record->refresh_token.empty() && record->access_token != refused.reveal()) return Token(record->access_token);
  if (auto s = fresh(account, *record, true); !s) return Error{s.error()};
  return Token(record->access_token);
}

std::optional<std::string> owner_tag() {
  AccountLock account;
  auto record = load(account);
  if (!record || record->refresh_token.empty() || !record->user_id) return std::nullopt;
  // An id of nothing but white space counts as no id.
  if (language::trim_white_space(*record->user_id).empty()) return std::nullopt;
  return owner_tag_for(*record->user_id);
}

std::optional<std::string> workspace_role(std::string_view workspace) {
  AccountLock account;
  auto record = load(account);
  if (!record || !record->usable() || !record->profile) return std::nullopt;
  // The list is searched first; the active workspace is a fallback for an id the list doesn't
  // hold.
  for (const auto& ws : record->profile->workspaces)
    if (ws.id == workspace) return ws.role;
  if (record->profile->active && record->profile->active->id == workspace) return record->profile->active->role;
  return std::nullopt;
}

}  // namespace pixmora::kestro

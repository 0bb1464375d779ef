/*
 * Sends requests to the social routes and turns the outcome into parsed JSON or one error string.
 * `social_call` and `draft_action` refuse an unusable workspace before anything is sent, build the
 * request through one helper, and judge 403 and 401 themselves before `social_error` words the
 * remaining refusals. They differ on success: the first needs a JSON body and keeps the headers,
 * the second accepts a body that is not JSON. No state is kept between calls.
 */
#include "kestro/social/frame.hpp"

#include "kestro/api.hpp"
#include "kestro/errors.hpp"
#include "language/language.hpp"

namespace pixmora::kestro {

using json = nlohmann::json;

inline constexpr std::string_view kCaptionFailed = "caption_generation_failed";

// Bytes are read as unsigned char because the UTF-8 bytes from 0x80 up could be negative as plain
// char and would then pass for control characters.
bool unusable_workspace(std::string_view workspace) {
  for (unsigned char c : workspace)
    if (c < 0x20 || c == 0x7F) return true;
  return language::trim_white_space(workspace).empty();
}

static ApiRequest social_request_for(Method method, std::string path, const std::string& workspace,
                                     const std::optional<json>& body, std::chrono::seconds timeout) {
  ApiRequest r{method, std::move(path)};
  r.workspace = workspace;
  r.timeout = timeout;
  if (body) r.json(*body);
  return r;
}

Result<SocialAnswer> social_call(Method method, std::string_view path, const std::string& workspace,
                                 const std::optional<json>& body) {
  if (unusable_workspace(workspace)) return Error{err::kPermission};
  auto answer = send_api(social_request_for(method, "/" + std::string(path), workspace, body, kSocialCallTimeout));
  if (!answer) return Error{answer.error()};
  const Response& r = *answer;
  if (r.status == 403) {
    // This 403 asks for an approval rather than refusing access, so it must be told apart before
    // the general permission error.
    if (is_approval_required(r.body)) return Error{"approval_required"};
    return Error{err::kPermission};
  }
  // `send_api` has already rotated the token and resent once, so a 401 that arrives here is final.
  if (r.status == 401) return Error{err::kAuth};
  if (!r.success()) return Error{social_error(r.status, r.body)};
  auto value = json::parse(r.body, nullptr, false);
  // An empty body fails to parse as well, so a 2xx answer without content is an error here, unlike
  // in `draft_action`.
  if (value.is_discarded()) return Error{err::kServer};
  return SocialAnswer{std::move(value), r.headers};
}

Result<json> social_request(std::string_view path, const std::string& workspace, const std::optional<json>& body) {
  // The presence of the optional decides, not its content: a body holding JSON null is still sent
  // as a POST.
  auto answer = social_call(body ? Method::Post : Method::Get, path, workspace, body);
  if (!answer) return Error{answer.error()};
  return std::move(answer->value);
}

Result<json> draft_action(std::string_view draft_id, std::string_view action, const std::string& workspace,
                          const json& body) {
  if (unusable_workspace(workspace)) return Error{err::kPermission};
  std::string path = "/social-drafts/" + std::string(draft_id) + "/" + std::string(action);
  auto answer = send_api(social_request_for(Method::Post, std::move(path), workspace, body, kDraftActionTimeout));
  if (!answer) return Error{answer.error()};
  const Response& r = *answer;
  if (r.success()) {
    auto value = json::parse(r.body, nullptr, false);
    // The service has accepted the action by now, so an unreadable body must not turn it into a
    // failure that invites a repeat.
    return value.is_discarded() ? json(nullptr) : value;
  }
  if (r.status == 403) return Error{err::kPermission};
  if (r.status == 401) return Error{err::kAuth};
  // Must come before `social_error`, which would pass "route_not_found" on as plain text or call a
  // 404 without JSON a general refusal.
  if (missing_route(r.status, r.body)) return Error{"route_missing"};
  return Error{social_error(r.status, r.body)};
}

// The pointer leads into `j`, so the caller must keep that value alive while using it.
static const json* error_member(const json& j) {
  if (!j.is_object()) return nullptr;
  auto it = j.find("error");
  return it == j.end() ? nullptr : &*it;
}

// Outside 429 and 5xx, a non-blank "error" string is passed on as it stands: 422 with
// {"error":"too_long"} gives "too_long". With a blank or missing one, 4xx gives `kRefused` and
// other statuses give `kServer`.
std::string social_error(std::uint16_t status, std::string_view body) {
  if (status == 429) return std::string(err::kBusy);
  auto j = json::parse(body, nullptr, false);
  const json* error = error_member(j);
  if (status >= 500 && status <= 599) {
    if (error && error->is_string() && error->get_ref<const std::string&>() == kCaptionFailed)
      return std::string(kCaptionFailed);
    // The line and its masking are the API's common ones.
    return err_for(Response{status, {}, std::string(body)});
  }
  if (error && error->is_string() && !language::trim_white_space(error->get_ref<const std::string&>()).empty())
    return error->get<std::string>();
  return std::string(status >= 400 && status <= 499 ? err::kRefused : err::kServer);
}

bool missing_route(std::uint16_t status, std::string_view body) {
  if (status != 404 && status != 405 && status != 501) return false;
  auto j = json::parse(body, nullptr, false);
  if (j.is_discarded()) return true;
  const json* error = error_member(j);
  if (!error || !error->is_string()) return true;
  const auto& s = error->get_ref<const std::string&>();
  // An empty "error" string still shows that a handler answered, so the route exists.
  if (s.empty()) return false;
  return iequals_ascii(s, "route_not_found") || iequals_ascii(s, "not found");
}

Status social_id(std::string_view id) {
  if (id.empty()) return Error{"ksErr.invalidProject"};
  for (char c : id) {
    // The id is put into paths without encoding; this set leaves no room for "/", "?" or "%".
    bool ok = c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!ok) return Error{"ksErr.invalidProject"};
  }
  return done();
}

// Doubt ends in "not_granted": " Granted " is accepted after trimming and lowering, "granted, x"
// is not.
std::string social_ai_access(const std::optional<std::string>& header_value) {
  if (!header_value) return "not_granted";
  for (unsigned char c : *header_value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return "not_granted";
  std::string word(language::trim_white_space(*header_value));
  for (auto& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return word == "granted" ? "granted" : "not_granted";
}

json without_null_options(json value) {
  if (!value.is_object()) return value;
  for (auto it = value.begin(); it != value.end();) {
    // `erase` returns the following element, so the iterator advances by itself only when nothing
    // was removed. Nested nulls stay: {"a":null,"b":{"c":null}} becomes {"b":{"c":null}}.
    if (it->is_null()) it = value.erase(it);
    else ++it;
  }
  return value;
}

}  // namespace pixmora::kestro

/*
 * Asks the service about a workspace's channel accounts, one request per function. An account id
 * is checked with social_id before it is pasted into a path or query. Best times use social_call
 * instead of social_request because a response header has to be merged into the body. A caption
 * request is rebuilt from known members before it is sent.
 */
#include "kestro/social/accounts.hpp"

#include <array>

#include "language/language.hpp"

namespace pixmora::kestro {

using json = nlohmann::json;

Result<json> social_accounts(const std::string& workspace) {
  return social_request("social/accounts", workspace, std::nullopt);
}

Result<json> social_capabilities(const std::string& account_id, const std::string& workspace) {
  if (auto ok = social_id(account_id); !ok) return Error{ok.error()};
  return social_request("social/accounts/" + account_id + "/capabilities", workspace, std::nullopt);
}

// Compares names without regard to ASCII case, and the first matching header wins.
static std::optional<std::string> header_of(const SocialAnswer& answer, std::string_view name) {
  for (const auto& [key, value] : answer.headers)
    if (iequals_ascii(key, name)) return value;
  return std::nullopt;
}

Result<json> best_times(const std::string& workspace, const std::string& account_id) {
  if (auto ok = social_id(account_id); !ok) return Error{ok.error()};
  auto answer = social_call(Method::Get, "social/best-times?account_id=" + account_id, workspace, std::nullopt);
  if (!answer) return Error{answer.error()};
  return best_times_answer(std::move(*answer));
}

Result<json> best_times_answer(SocialAnswer answer) {
  // Checked first because assigning by key throws on an array or a string and would turn a null
  // into an object.
  if (!answer.value.is_object()) return Error{err::kServer};
  answer.value["ai_access"] = social_ai_access(header_of(answer, kAiAccessHeader));
  return std::move(answer.value);
}

// Trims before cutting, so outer blanks do not use up the limit: "  hi " with a max of 100 gives
// "hi". A value that is not text, or is blank, gives null.
static json bounded_text(const json& value, std::size_t max) {
  if (!value.is_string()) return nullptr;
  auto cut = language::cut_code_points(language::trim_white_space(value.get_ref<const std::string&>()), max);
  return cut.empty() ? json(nullptr) : json(cut);
}

json caption_request(const json& request) {
  static constexpr std::array<std::string_view, 6> kModes = {"generate", "rewrite", "shorten",
                                                              "expand",   "translate", "hashtags"};
  json body = json::object();
  if (!request.is_object()) return body;
  // Indexing a const json with a missing key is undefined, hence the contains test.
  auto member = [&](const char* key) { return request.contains(key) ? request[key] : json(); };
  body["topic"] = bounded_text(member("topic"), kCaptionTopicMax);
  body["draft"] = bounded_text(member("draft"), kCaptionDraftMax);
  body["tone"] = bounded_text(member("tone"), kCaptionToneMax);
  json mode = member("mode"), target = member("target");
  // Stays null unless the mode equals a listed word exactly, so "Rewrite" is dropped.
  body["mode"] = nullptr;
  if (mode.is_string())
    for (auto m : kModes)
      if (mode.get_ref<const std::string&>() == m) body["mode"] = mode;
  body["target"] = target == "sv" || target == "en" ? target : json(nullptr);
  return without_null_options(std::move(body));
}

Result<json> caption_suggestion(const std::string& workspace, const json& request) {
  return social_request("social/caption-suggestions", workspace, caption_request(request));
}

}  // namespace pixmora::kestro

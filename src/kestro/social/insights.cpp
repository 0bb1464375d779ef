/*
 * Fetches a post's counts or an account's recent media and reduces the answer to an object with
 * fixed members. The two `_with` functions check workspace and id first, ask the given getter for
 * the raw answer, and hand it to the matching `_answer` function. Both of those go through
 * `read_json`, which sends a status outside 2xx to `refusal`, and both add the AI-access word.
 * Since the getter is passed in, the judging does not depend on the network.
 */
#include "kestro/social/insights.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "kestro/api.hpp"
#include "kestro/social/frame.hpp"

namespace pixmora::kestro::insights {

using json = nlohmann::json;

// Applies the same byte test as `social_ai_access`, which reads a missing header as "not_granted",
// so dropping an odd value here does not change the outcome.
static std::optional<std::string> visible_header(const Response& r) {
  auto value = r.header(kAiAccessHeader);
  if (!value) return std::nullopt;
  for (unsigned char c : *value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  return value;
}

// An error here means that no answer was obtained. A 404 or 500 is returned as an ordinary
// `Answer` with its status, for `read_json` to judge.
Result<Answer> Live::get(const std::string& path, const std::string& workspace) {
  ApiRequest request{Method::Get, "/" + path};
  request.workspace = workspace;
  request.timeout = kGetTimeout;
  auto answer = send_api(request);
  if (!answer) return Error{answer.error()};
  return Answer{answer->status, std::move(answer->body), visible_header(*answer)};
}

// A 404 passes on just the listed codes: {"error":"not_found"} gives "not_found", while another
// code or an HTML page gives "ksErr.unsupported". For 409 the body is searched as text, so the
// code is found wherever it stands.
std::string refusal(std::uint16_t status, std::string_view body) {
  static constexpr std::array<std::string_view, 4> kPassed = {"not_found", "not_published", "unknown_account",
                                                              "insights_unavailable"};
  if (status == 401) return std::string(err::kAuth);
  if (status == 403) return std::string(err::kPermission);
  if (status == 404) {
    auto j = json::parse(body, nullptr, false);
    if (j.is_object() && j.contains("error") && j["error"].is_string())
      for (auto code : kPassed)
        if (j["error"].get_ref<const std::string&>() == code) return std::string(code);
    return "ksErr.unsupported";
  }
  if (status == 409 && body.find("not_published") != std::string_view::npos) return "not_published";
  return social_error(status, body);
}

Result<json> read_json(const Answer& answer) {
  if (answer.status < 200 || answer.status > 299) return Error{refusal(answer.status, answer.body)};
  auto value = json::parse(answer.body, nullptr, false);
  if (value.is_discarded()) return Error{err::kServer};
  return value;
}

// A non-negative number rounded half away from zero, saturating at 2^64 - 1.
static json count_of(const json& source, const char* key) {
  auto it = source.find(key);
  if (it == source.end() || !it->is_number()) return nullptr;
  double v = it->get<double>();
  // Written as a negation so that NaN would be refused too. For example -0.4 gives null and 2.5
  // goes on to become 3.
  if (!(v >= 0)) return nullptr;
  double rounded = std::round(v);
  // The bound is 2^64 as a double. It must be tested before the cast, because converting a double
  // outside the integer's range is undefined.
  if (rounded >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rounded);
}

Result<json> insights_answer(const Answer& answer) {
  auto value = read_json(answer);
  if (!value) return Error{value.error()};
  if (!value->is_object()) return Error{err::kServer};
  const json& whole = *value;
  auto inner = whole.find("insights");
  // The counts may sit under "insights" or at the top level. Once the inner object exists they are
  // read from it alone, so a count missing there is null even if the outer object has one.
  const json& source = inner != whole.end() && inner->is_object() ? *inner : whole;
  // Unlike the counts, the time falls back to the outer object, but only when the inner member is
  // absent; an inner null stays null.
  json updated = source.contains("updated_at") ? source["updated_at"] : whole.value("updated_at", json());
  return json{{"ai_access", social_ai_access(answer.ai_access)},
              {"comments", count_of(source, "comments")},
              {"likes", count_of(source, "likes")},
              {"plays", count_of(source, "plays")},
              {"reach", count_of(source, "reach")},
              {"saves", count_of(source, "saves")},
              {"shares", count_of(source, "shares")},
              {"updated_at", updated.is_string() ? updated : json()}};
}

Result<json> recent_media_answer(const Answer& answer) {
  auto value = read_json(answer);
  if (!value) return Error{value.error()};
  const json* list = value->is_array() ? &*value : nullptr;
  if (value->is_object())
    for (const char* key : {"items", "media", "data"})
      if (auto it = value->find(key); !list && it != value->end() && it->is_array()) list = &*it;
  if (!list) return Error{err::kServer};
  json items = json::array();
  for (const auto& item : *list) {
    // The cap counts kept entries, not those looked at: if 5 of the first 55 entries have no
    // usable id, the other 50 are still returned.
    if (items.size() == kItemsMax) break;
    if (!item.is_object()) continue;
    auto id = item.find("id");
    if (id != item.end() && (id->is_string() || id->is_number())) items.push_back(item);
  }
  return json{{"ai_access", social_ai_access(answer.ai_access)}, {"items", std::move(items)}};
}

Result<json> insights_with(SocialGet& getter, const std::string& workspace, const std::string& id) {
  // Both checks must precede the request, since the id becomes part of the path as it stands.
  if (unusable_workspace(workspace)) return Error{err::kPermission};
  if (auto ok = social_id(id); !ok) return Error{ok.error()};
  auto answer = getter.get("social-drafts/" + id + "/insights", workspace);
  if (!answer) return Error{answer.error()};
  return insights_answer(*answer);
}

Result<json> recent_media_with(SocialGet& getter, const std::string& workspace, const std::string& account_id,
                               std::optional<std::uint32_t> limit) {
  if (unusable_workspace(workspace)) return Error{err::kPermission};
  if (auto ok = social_id(account_id); !ok) return Error{ok.error()};
  // An absent limit asks for 30, 0 becomes 1 and 200 becomes 50.
  std::uint32_t n = std::clamp<std::uint32_t>(limit.value_or(kRecentDefault), 1, kRecentMax);
  auto answer = getter.get("social/accounts/" + account_id + "/recent-media?limit=" + std::to_string(n), workspace);
  if (!answer) return Error{answer.error()};
  return recent_media_answer(*answer);
}

}  // namespace pixmora::kestro::insights

#pragma once
// The one way the publishing commands reach the social part of the Kestro
// API: the URL, the token with one rotation after a 401 (`send_api`), the
// workspace, and every refusal as one error string.
//
//   auto accounts = kestro::social_request("social/accounts", workspace, std::nullopt);
//   auto done = kestro::draft_action(id, "approve", workspace, {{"expected_content", nullptr}});
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestro/http.hpp"

namespace pixmora::kestro {

inline constexpr std::chrono::seconds kSocialCallTimeout{120};
inline constexpr std::chrono::seconds kDraftActionTimeout{60};
inline constexpr std::string_view kAiAccessHeader = "x-quarn-social-ai-access";

struct SocialAnswer {
  nlohmann::json value;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
};

// `path` is relative ("social/accounts", "social-drafts?limit=25"), already encoded.
Result<SocialAnswer> social_call(Method method, std::string_view path, const std::string& workspace,
                                 const std::optional<nlohmann::json>& body);
// GET without a body, POST with one; the value alone.
Result<nlohmann::json> social_request(std::string_view path, const std::string& workspace,
                                      const std::optional<nlohmann::json>& body);
// POST …/social-drafts/{id}/{action}; a 2xx body that is not JSON answers null.
// The caller has checked `draft_id` with `social_id`.
Result<nlohmann::json> draft_action(std::string_view draft_id, std::string_view action, const std::string& workspace,
                                    const nlohmann::json& body);

// A refused answer as one error string. A 5xx other than a caption failure
// writes the "[kestro] HTTP" line.
std::string social_error(std::uint16_t status, std::string_view body);
// Whether a 404, 405 or 501 means that the route does not exist.
bool missing_route(std::uint16_t status, std::string_view body);
// Hex digits and "-" only, not empty; else "ksErr.invalidProject".
Status social_id(std::string_view id);
// "granted" or "not_granted"; a header holding bytes other than tab and
// 0x20-0x7E counts as none.
std::string social_ai_access(const std::optional<std::string>& header_value);
// The object without its top-level null members; anything else unchanged.
nlohmann::json without_null_options(nlohmann::json value);

// A workspace id that cannot name a workspace: blank after trimming, or
// holding a control character (such a header cannot be sent at all).
bool unusable_workspace(std::string_view workspace);

}  // namespace pixmora::kestro

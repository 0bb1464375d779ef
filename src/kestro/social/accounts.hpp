#pragma once
// The workspace's channel accounts, what one account allows, its best times,
// and caption suggestions: reads through the social frame whose answers the
// page interprets.
#include <string>

#include <nlohmann/json.hpp>

#include "kestro/result.hpp"
#include "kestro/social/frame.hpp"

namespace pixmora::kestro {

inline constexpr std::size_t kCaptionTopicMax = 2000, kCaptionDraftMax = 4000, kCaptionToneMax = 100;  // characters

Result<nlohmann::json> social_accounts(const std::string& workspace);
Result<nlohmann::json> social_capabilities(const std::string& account_id, const std::string& workspace);
// The service's object with "ai_access" set from its header; anything but an object is "ksErr.server".
Result<nlohmann::json> best_times(const std::string& workspace, const std::string& account_id);
Result<nlohmann::json> best_times_answer(SocialAnswer answer);

// Only the members the caption service knows, in bounds and closed sets; never fails.
nlohmann::json caption_request(const nlohmann::json& request);
Result<nlohmann::json> caption_suggestion(const std::string& workspace, const nlohmann::json& request);

}  // namespace pixmora::kestro

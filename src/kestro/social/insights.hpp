#pragma once
// A published post's results and an account's recent media, reshaped into
// small fixed answers so the page never sees Kestro's own layout. Every read
// goes through `SocialGet`, which hands back the raw answer; judging it is
// done here.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kestro/result.hpp"

namespace pixmora::kestro::insights {

inline constexpr std::chrono::seconds kGetTimeout{60};
inline constexpr std::uint32_t kRecentDefault = 30, kRecentMax = 50;
inline constexpr std::size_t kItemsMax = 50;

struct Answer {
  std::uint16_t status = 0;
  std::string body;
  // The AI-access header when it holds only tabs and visible ASCII.
  std::optional<std::string> ai_access;
};

class SocialGet {
 public:
  virtual ~SocialGet() = default;
  // `path` is below the API prefix and carries its own query.
  virtual Result<Answer> get(const std::string& path, const std::string& workspace) = 0;
};

// The authenticated GET of the product: 60 s, one resend after a 401.
class Live final : public SocialGet {
 public:
  Result<Answer> get(const std::string& path, const std::string& workspace) override;
};

Result<nlohmann::json> read_json(const Answer& answer);
std::string refusal(std::uint16_t status, std::string_view body);
Result<nlohmann::json> insights_answer(const Answer& answer);
Result<nlohmann::json> recent_media_answer(const Answer& answer);

Result<nlohmann::json> insights_with(SocialGet& getter, const std::string& workspace, const std::string& id);
Result<nlohmann::json> recent_media_with(SocialGet& getter, const std::string& workspace,
                                         const std::string& account_id, std::optional<std::uint32_t> limit);

}  // namespace pixmora::kestro::insights

#pragma once
// Kestro AI carousels: the person's idea written into a carousel by the
// Kestro service. The answer is the service's carousel JSON, unchanged.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "kestro/result.hpp"

namespace pixmora::kestro::ai {

inline constexpr std::string_view kCarouselPath = "/ai/carousel";
inline constexpr std::size_t kIdeaChars = 4000;
inline constexpr std::size_t kToneChars = 100;

// The request body from the page's request, members that are null left out;
// none when there is no idea.
std::optional<nlohmann::json> carousel_request(const nlohmann::json& request);

// The error key of a refused answer.
std::string carousel_error(std::uint16_t status, std::string_view body);

Result<nlohmann::json> ai_carousel(const std::string& workspace, const nlohmann::json& request);

app::Outcome cmd_ks_ai_carousel(const app::Call& call);

}  // namespace pixmora::kestro::ai

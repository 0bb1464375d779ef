#pragma once
// The workspace's social drafts once they exist: pages of the list, the
// hand-off lookup, approval and return, the text update, and the delivery
// (read, publish or schedule, cancel or reschedule). Payloads and answers
// keep the service's names and pass through unchanged.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestro/result.hpp"

namespace pixmora::kestro {

inline constexpr std::uint32_t kDraftPageDefault = 25, kDraftPageMax = 100;
inline constexpr std::size_t kCursorMax = 512;      // bytes
inline constexpr std::size_t kReturnNoteMax = 500;  // characters
inline constexpr std::chrono::seconds kDeliveryChangeTimeout{60};

// A draft's id in Kestro and its media addresses in post order.
struct KsDraftResult {
  std::string id;
  std::vector<std::string> urls;
  friend bool operator==(const KsDraftResult&, const KsDraftResult&) = default;
};
nlohmann::json to_json(const KsDraftResult& draft);
// Both members required and of their types; others ignored.
std::optional<KsDraftResult> read_draft_result(const nlohmann::json& value);

// The path of one list page: the limit clamped to 1..100 (25 when absent),
// a cursor of 1 to 512 bytes form-encoded, any other cursor left out.
std::string drafts_page_path(std::optional<std::uint32_t> limit, const std::optional<std::string>& cursor);
Result<nlohmann::json> social_drafts(const std::string& workspace, std::optional<std::uint32_t> limit,
                                     const std::optional<std::string>& cursor);
// The draft made for this client hand-off id, or none; "ksErr.deletedDraft"
// when it was deleted in Kestro; "invalid_request" for an empty id.
Result<std::optional<KsDraftResult>> social_handoff(const std::string& client_id, const std::string& workspace);

Result<nlohmann::json> approve_social_draft(const std::string& id, const std::string& workspace,
                                            const nlohmann::json& expected_content);
Result<nlohmann::json> return_social_draft(const std::string& id, const std::string& workspace,
                                           const std::string& note, const nlohmann::json& expected_content);

// Only the members a draft update may change, and a required object "expected_content".
Result<nlohmann::json> draft_patch_body(const nlohmann::json& patch);
Result<nlohmann::json> update_social_draft(const std::string& id, const std::string& workspace,
                                           const nlohmann::json& patch, const std::optional<std::string>& cover_path);

// No payload (or null) reads the state; a payload asks for publishing or scheduling.
Result<nlohmann::json> social_delivery(const std::string& id, const std::string& workspace,
                                       const nlohmann::json& payload);
// "cancel" or "reschedule".
Result<nlohmann::json> social_delivery_change(const std::string& id, const std::string& workspace,
                                              const std::string& action, const nlohmann::json& payload);

}  // namespace pixmora::kestro

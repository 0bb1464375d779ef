#pragma once
// Cloud projects: a design's JSON text stored in a Kestro workspace under the
// client's id, numbered by the service's revisions. Nothing is kept here;
// the page keeps the cloud link.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestro/http.hpp"

namespace pixmora::kestro {

inline constexpr std::chrono::seconds kProjectPushTimeout{120};
inline constexpr std::chrono::seconds kProjectGetTimeout{60};
inline constexpr std::chrono::seconds kProjectListTimeout{30};
inline constexpr std::string_view kProjectConflict = "ksErr.projectConflict";

struct KsProjectSummary {
  std::string id, title, kind;
  std::optional<std::string> project_kind;
  std::int64_t revision = 0, page_count = 0, width = 0, height = 0;
  std::string checksum, updated_at;
  friend bool operator==(const KsProjectSummary&, const KsProjectSummary&) = default;
};
// All ten members, "projectKind" null when absent.
nlohmann::json to_json(const KsProjectSummary& summary);
// Strict: every required member with its exact type; integers only as JSON
// integers within 64 bits. Other members are skipped. (Repeated members are
// refused by the strict reader the value came from.)
std::optional<KsProjectSummary> read_summary(const nlohmann::json& value);

struct KsProjectSyncResult {
  std::string status;  // "synced" or "conflict"
  KsProjectSummary project;
};
nlohmann::json to_json(const KsProjectSyncResult& result);

// The answer to a push: 409 with a readable "current" is a conflict, 2xx
// must be the bare summary, anything else the API's error key.
Result<KsProjectSyncResult> project_sync_response(const Response& answer);

// The id as one path segment: every byte but A-Z, a-z, 0-9, "-" and "_" as %XX.
std::string project_path_segment(std::string_view id);

Result<KsProjectSyncResult> project_create(const std::string& id, const std::string& document,
                                           const std::string& device_id, const std::optional<std::string>& workspace);
Result<KsProjectSyncResult> project_update(const std::string& id, std::int64_t base_revision,
                                           const std::string& document, const std::string& device_id,
                                           const std::optional<std::string>& workspace);
// The summary's members followed by "document".
Result<nlohmann::json> project_get(const std::string& id, const std::optional<std::string>& workspace);
Result<std::vector<KsProjectSummary>> project_list(const std::optional<std::string>& workspace);

}  // namespace pixmora::kestro

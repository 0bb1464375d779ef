#pragma once
// The link of a stored design to its cloud project: "<id>.sync.json" beside
// the project file, compact JSON in a fixed key order.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "project/result.hpp"

namespace pixmora::project {

namespace fs = std::filesystem;

struct LocalCloudState {
  std::string workspace_id;
  std::int64_t revision = 0;
  std::string updated_at;  // as the service sent it; never parsed
};

nlohmann::json to_json(const LocalCloudState& state);
// {"workspaceId":…,"revision":…,"updatedAt":…} without white space or newline.
std::string serialise(const LocalCloudState& state);
// A state record of the page: the three keys with their types, else nothing.
std::optional<LocalCloudState> cloud_state_from(const nlohmann::json& record);

// Null when there is no link file.
Result<std::optional<LocalCloudState>> read_project_sync_state(const fs::path& folder, std::string_view id);
Result<std::optional<LocalCloudState>> get_project_sync_state(app::App& app, std::string_view id);
Status save_project_sync_state(app::App& app, std::string_view id, const LocalCloudState& state);

}  // namespace pixmora::project

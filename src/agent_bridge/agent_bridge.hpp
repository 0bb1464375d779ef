#pragma once
#include <optional>
#include <string>

#include "app/app.hpp"

namespace pixmora::agent_bridge {

// Removes the published state and preview; fails only without a data folder.
std::optional<std::string> clear_all_state(app::App& app);

}  // namespace pixmora::agent_bridge

#include "agent_bridge/agent_bridge.hpp"

#include <filesystem>

#include "platform/paths.hpp"

namespace pixmora::agent_bridge {

std::optional<std::string> clear_all_state(app::App&) {
  auto data = platform::app_data_dir();
  if (!data) return std::string("agentBridgeErr.storage");
  std::error_code ec;
  std::filesystem::remove(*data / "agent-bridge" / "state.json", ec);
  std::filesystem::remove(*data / "agent-bridge" / "active-preview.png", ec);
  return std::nullopt;
}

}  // namespace pixmora::agent_bridge

#pragma once
// The share plugin: a share sheet and a photo picker on phones; on the
// desktop sharing is unavailable and picking hands out nothing.
#include <mutex>
#include <string>
#include <vector>

#include "app/plugins.hpp"

namespace pixmora::share {

inline constexpr std::string_view kPluginName = "pixmora-share";

struct ShareState {
  std::mutex mutex;
  std::vector<std::string> picked;  // photos handed out by the last pick
};

// Registers the plugin's commands and places its state.
void register_plugin(app::PluginRegistry& registry, app::App& app);

}  // namespace pixmora::share

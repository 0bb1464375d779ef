#pragma once
// The share plugin "pixmora-share": the system share sheet and photo picker
// of phones. On the desktop sharing and picking are unavailable.
#include <string_view>

#include "app/app.hpp"
#include "app/plugins.hpp"

namespace pixmora::share {

inline constexpr std::string_view kPluginName = "pixmora-share";

// Places the plugin's state and registers "share", "pick_photos" and "release_photos".
void register_plugin(app::PluginRegistry& registry, app::App& app);

}  // namespace pixmora::share

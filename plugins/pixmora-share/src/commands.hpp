#pragma once
// The three commands of "plugin:pixmora-share|…".
#include "app/plugins.hpp"

namespace pixmora::share {

void cmd_share(const app::PluginRequest& req, app::Responder respond);
void cmd_pick_photos(const app::PluginRequest& req, app::Responder respond);
void cmd_release_photos(const app::PluginRequest& req, app::Responder respond);

}  // namespace pixmora::share

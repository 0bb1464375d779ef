/*
 * Places the plugin's state in the application and binds the three command names to their
 * handlers, which find that state by its type.
 */
#include "pixmora-share/src/lib.hpp"

#include "pixmora-share/src/commands.hpp"
#include "pixmora-share/src/desktop.hpp"

namespace pixmora::share {

void register_plugin(app::PluginRegistry& registry, app::App& app) {
  app.manage<PixmoraShare>(app);
  registry.add(kPluginName, "share", cmd_share);
  registry.add(kPluginName, "pick_photos", cmd_pick_photos);
  registry.add(kPluginName, "release_photos", cmd_release_photos);
}

}  // namespace pixmora::share

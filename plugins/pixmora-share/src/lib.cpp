#include "pixmora-share/src/lib.hpp"

namespace pixmora::share {

void register_plugin(app::PluginRegistry& registry, app::App& app) {
  app.manage<ShareState>();
  registry.add(kPluginName, "share", [](const app::PluginRequest&, app::Responder respond) {
    respond(app::Outcome::err("shareErr.unavailable"));
  });
  registry.add(kPluginName, "pick_photos", [](const app::PluginRequest&, app::Responder respond) {
    respond(app::Outcome::err("shareErr.unavailable"));
  });
  registry.add(kPluginName, "release_photos", [](const app::PluginRequest& req, app::Responder respond) {
    auto& state = req.app.state<ShareState>();
    std::lock_guard lock(state.mutex);
    state.picked.clear();
    respond(app::Outcome::ok());
  });
}

}  // namespace pixmora::share

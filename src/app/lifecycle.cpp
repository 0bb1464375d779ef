/*
 * Runs the steps of start-up, page loads and exit in a fixed order. The MCP host is looked up
 * rather than assumed, so a page load and the exit still do their other steps without it.
 */
#include "app/lifecycle.hpp"

#include "agent_bridge/agent_bridge.hpp"
#include "app/app_state.hpp"
#include "app_update/app_update.hpp"
#include "clipvane/clipvane.hpp"
#include "diagnostics/diagnostics.hpp"
#include "kestro/rechecks.hpp"
#include "mcp_host/mcp_host.hpp"
#include "native_menu/native_menu.hpp"
#include "project/store.hpp"
#include "quit_guard/quit_guard.hpp"
#include "reel_files/reel_files.hpp"

namespace pixmora::app {

void register_initial_state(App& app) {
  app.manage<AppState>();
  app.manage<reel_files::ReelFiles>();
  app.manage<clipvane::ClipvaneHandoffs>();
}

std::optional<std::string> setup(App& app) {
  // The menu is the one step that can stop start-up; being first, its failure leaves the services
  // below unstarted.
  if (auto err = native_menu::install(app)) return err;
  app_update::start(app);
  kestro::start_rechecks(app);
  mcp_host::install(app);
  diagnostics::start(app);
  project::start(app);
  return std::nullopt;
}

void on_page_load(App& app, std::string_view label, bool started) {
  // A finished load, or one under another label, changes nothing.
  if (label != "main" || !started) return;
  quit_guard::page_load_started();
  if (auto* host = app.try_state<mcp_host::McpHost>()) host->core().forget_registry(kReloadMessage);
}

void on_exit(App& app) {
  (void)agent_bridge::clear_all_state(app);
  if (auto* host = app.try_state<mcp_host::McpHost>()) host->stop(true);
  if (auto dir = diagnostics::dir()) {
    // Uploads are stopped before the crashes are settled under the stored consent.
    diagnostics::stop_uploads();
    auto consent = diagnostics::settings(*dir);
    diagnostics::settle_crashes(*dir, consent.enabled, true);
  }
}

}  // namespace pixmora::app

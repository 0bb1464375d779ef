/*
 * Start-up wiring for diagnostics: one mutex guards the folder that start settles and dir hands
 * out as a copy. The order in start matters: folder and version are in place before the crash
 * hooks go in, and only then are earlier crash records settled. Uploads go to the blocking pool,
 * so start does not wait for them.
 */
#include "diagnostics/diagnostics.hpp"

#include <mutex>

#include "context/config.hpp"
#include "platform/paths.hpp"

namespace pixmora::diagnostics {

namespace {
std::mutex g_dir_mutex;
std::optional<fs::path> g_dir;
bool g_dir_resolved = false;
}  // namespace

std::optional<fs::path> dir() {
  std::lock_guard lock(g_dir_mutex);
  return g_dir;
}

void spawn_flush(app::App& app, const fs::path& d) {
  app.runtime().spawn_blocking([d] { flush_in(d); });
}

void start(app::App& app) {
  fs::path d;
  {
    std::lock_guard lock(g_dir_mutex);
    if (g_dir_resolved) return;  // a second start changes nothing
    // Set before the lookup, so a missing data folder is final for the process too.
    g_dir_resolved = true;
    auto data = platform::app_data_dir();
    if (!data) return;
    d = *data / "diagnostics";
    std::error_code ec;
    fs::create_directories(d, ec);
    store_version(context::kVersion);
    g_dir = d;
  }
  install_panic_hook(d);
  // With consent neither given nor refused, both branches are skipped and the crash records stay
  // until the person answers.
  Settings consent = settings(d);
  if (consent.enabled) {
    settle_crashes(d, true, false);
    spawn_flush(app, d);
  } else if (consent.asked) {
    settle_crashes(d, false, false);
  }
}

}  // namespace pixmora::diagnostics

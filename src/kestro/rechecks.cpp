#include "kestro/rechecks.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include "kestro/account.hpp"
#include "kestro/seams.hpp"
#include "kestro/sign_in.hpp"

namespace pixmora::kestro {

bool recheck_due(std::int64_t now, std::int64_t last_check) {
  return last_check != 0 && now - last_check >= kRecheckAfter;
}

bool recheck_once() {
  if (!recheck_due(now(), LAST_CHECK.load())) return false;
  emit_account(refresh_account());
  return true;
}

void start_rechecks(app::App& app) {
  keep_app_handle(app);
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  app::Runtime& runtime = app.runtime();
  // A sign-in waits up to ten minutes for the browser; the end of the run must not.
  runtime.on_stop(cancel_login);
  // Its own thread rather than a runtime worker: it sleeps for the life of the run.
  runtime.spawn_thread("pixmora-recheck", [&runtime] {
    while (!runtime.sleep_for(std::chrono::seconds(kRecheckEvery))) recheck_once();
  });
}

}  // namespace pixmora::kestro

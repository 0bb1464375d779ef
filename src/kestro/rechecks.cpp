#include "kestro/rechecks.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include "kestro/account.hpp"
#include "kestro/seams.hpp"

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
  // Its own thread rather than a runtime worker: it sleeps for the life of the process.
  std::thread([] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(kRecheckEvery));
      recheck_once();
    }
  }).detach();
}

}  // namespace pixmora::kestro

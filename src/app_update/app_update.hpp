#pragma once
#include <mutex>
#include <nlohmann/json.hpp>

#include "app/app.hpp"

namespace pixmora::app_update {

struct UpdateStatus {
  std::mutex mutex;
  nlohmann::json last;  // the last UpdateState sent, or null
  bool checking = false;
};

// Registers a fresh UpdateStatus; the background checker comes with the update service.
void start(app::App& app);

// The check the person asked for (the menu's Check for Updates); runs on the runtime, never the main thread.
void check_now(app::App& app);

}  // namespace pixmora::app_update

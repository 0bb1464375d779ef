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

}  // namespace pixmora::app_update

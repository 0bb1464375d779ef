#include "app_update/app_update.hpp"

namespace pixmora::app_update {

void start(app::App& app) { app.manage<UpdateStatus>(); }

// Filled by the update service; until then a requested check finds nothing.
void check_now(app::App&) {}

}  // namespace pixmora::app_update

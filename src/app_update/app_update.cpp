#include "app_update/app_update.hpp"

namespace pixmora::app_update {

void start(app::App& app) { app.manage<UpdateStatus>(); }

}  // namespace pixmora::app_update

#pragma once
#include "app/app.hpp"

namespace pixmora::quit_guard {

// A close request or Quit: decides whether and when the application ends.
void request_quit(app::App& app);

}  // namespace pixmora::quit_guard

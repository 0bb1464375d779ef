#include "quit_guard/quit_guard.hpp"

namespace pixmora::quit_guard {

// No page takes part in quitting yet, so a close ends the application.
void request_quit(app::App& app) { app.exit(0); }

}  // namespace pixmora::quit_guard

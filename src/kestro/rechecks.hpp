#pragma once
#include "app/app.hpp"

namespace pixmora::kestro {

// Periodic account rechecks; nothing to recheck until an account can sign in.
void start_rechecks(app::App& app);

}  // namespace pixmora::kestro

#pragma once
#include <optional>
#include <string>

#include "app/app.hpp"

namespace pixmora::native_menu {

// Builds the localized menu bar; an error stops start-up.
std::optional<std::string> install(app::App& app);

}  // namespace pixmora::native_menu

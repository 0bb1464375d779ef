#include "native_menu/native_menu.hpp"

namespace pixmora::native_menu {

// Until the localized menu bar exists, the shell's default menu stays in place.
std::optional<std::string> install(app::App&) { return std::nullopt; }

}  // namespace pixmora::native_menu

#pragma once
#include "app/dispatcher.hpp"

namespace pixmora::imaging {

// The installed font families for the editor's font menus.
app::Outcome cmd_font_families(const app::Call& call);

}  // namespace pixmora::imaging

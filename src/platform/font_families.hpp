#pragma once
// Installed font families from fontconfig.
#include <string>
#include <vector>

namespace pixmora::platform {

// Every family name of every installed font, sorted byte-wise, without duplicates.
std::vector<std::string> installed_font_families();

}  // namespace pixmora::platform

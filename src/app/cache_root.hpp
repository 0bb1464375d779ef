#pragma once
#include <filesystem>
#include <string>
#include <variant>

#include "app/app.hpp"

namespace pixmora::app {

// The application's cache folder (not created here), or the error "err.cache".
std::variant<std::filesystem::path, std::string> cache_root(App& app);

}  // namespace pixmora::app

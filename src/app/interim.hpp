#pragma once
// The stand-in handler of commands whose owning subsystem is not built yet.
// It runs after the arguments were bound, so the page already sees the real
// binding failures; each subsystem replaces it with its own handler.
#include <string_view>

#include "app/dispatcher.hpp"

namespace pixmora::app {

inline constexpr std::string_view kNotAvailableYet = "err.internal: not available yet";

Outcome interim(const Call& call);

}  // namespace pixmora::app

#pragma once
#include <filesystem>
#include <optional>

#include "app/app.hpp"

namespace pixmora::diagnostics {

struct Consent {
  bool enabled = false;
  bool asked = false;
};

// Creates the diagnostics folder and remembers it; without a data folder it does nothing.
void start(app::App& app);
// The folder set by `start`, unset before it ran.
std::optional<std::filesystem::path> dir();
Consent settings(const std::filesystem::path& dir);
void settle_crashes(const std::filesystem::path& dir, bool sending, bool exiting);

}  // namespace pixmora::diagnostics

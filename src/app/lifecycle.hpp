#pragma once
// What start-up, page loads and the end of the event loop do, free of the shell.
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"

namespace pixmora::app {

// Registers the managed state the application is assembled with, in order.
void register_initial_state(App& app);

// The setup steps once the event loop is ready; an error stops start-up.
std::optional<std::string> setup(App& app);

// A page load started or finished in the web view labelled `label`.
void on_page_load(App& app, std::string_view label, bool started);

// The event loop is ending.
void on_exit(App& app);

inline constexpr std::string_view kReloadMessage =
    "Pixmora reloaded its window before the tool finished. Read the design state before you retry.";

}  // namespace pixmora::app

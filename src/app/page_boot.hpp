#pragma once
// Facts the page needs before its first script runs and that are the native
// side's to decide: the Kestro media host, which tests point at a fake,
// whether the web view draws in software, and the process's settled language.
// The shell runs the script at document start; it is no command.
#include <string>

#include <nlohmann/json.hpp>

namespace pixmora::app {

// {"kestroMediaOrigin": "https://host[:port]", "softwareRendering": bool, "language": "sv" | "en"}
nlohmann::json page_boot_facts();

// Defines the frozen, read-only `window.__PIXMORA_BOOT__` with those facts.
std::string page_boot_script();

}  // namespace pixmora::app

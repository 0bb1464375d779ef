#pragma once
// Setting up AI clients: the guarded runs of the helper program ("clients",
// "install", "uninstall") and the direct Claude Desktop route.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/folder_picker.hpp"

namespace pixmora::mcp_host {

inline constexpr std::chrono::seconds kHelperDeadline{60};

// "--" and the id for the four known clients; none for any other id.
std::optional<std::string> client_flag(std::string_view id);

// The helper's one JSON value, or an error key.
struct HelperAnswer {
  std::optional<nlohmann::json> value;
  std::string error;
};

// Blocking: runs the helper with `args`, reads its standard output whole and
// parses it once the helper has exited; killed after `deadline`.
HelperAnswer run_helper(const std::vector<std::string>& args, std::chrono::milliseconds deadline = kHelperDeadline);
// The guarded run: no helper, or an install from a temporary location, is
// refused before anything starts; the run itself goes to the blocking pool.
HelperAnswer helper(app::App& app, const std::vector<std::string>& args,
                    std::chrono::milliseconds deadline = kHelperDeadline);

// Claude Desktop's configuration with the entry "pixmora" set to the helper.
struct ConfigText {
  std::optional<std::string> text;
  std::string error;
};
ConfigText claude_desktop_config(std::optional<std::string_view> existing, std::string_view helper_path);

// The shell's folder picker: the chosen folder as a path or URI, or none when
// the person cancelled. Until a picker is installed, the direct route is unsupported.
using app::FolderPicker;
using app::set_folder_picker;

// The Claude folder on Linux: $XDG_CONFIG_HOME/Claude (else ~/.config/Claude).
std::optional<std::filesystem::path> claude_folder();

// {"configPath", "ok": true, "restartNeeded": true}, {"canceled": true, "ok": false} or an error key.
HelperAnswer add_to_claude_desktop();

}  // namespace pixmora::mcp_host

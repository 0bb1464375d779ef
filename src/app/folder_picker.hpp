#pragma once
// The shell's folder dialog, shared by every subsystem that lets the person
// pick a folder. The shell installs it; until then there is none.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pixmora::app {

// Blocks the calling (pool) thread until the person answers, never the main
// loop; the chosen folder as a path or "file:" URI, or none when cancelled.
using FolderPicker = std::function<std::optional<std::string>(const std::string& title, const std::filesystem::path& start)>;

void set_folder_picker(FolderPicker picker);
// The installed picker, or an empty one.
FolderPicker folder_picker();

// A picked folder as a local path: plain absolute paths and "file:" URIs only.
std::optional<std::filesystem::path> picked_path(const std::string& choice);

}  // namespace pixmora::app

#pragma once
// Opens an address in the person's default handler (the web browser for
// http and https) and shows a file in the file manager, through GIO and the
// session bus; no GTK involved. Both block (a launch, a bus call): call them
// off the main thread.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pixmora::platform {

// Programs launched for the person (the browser, the file manager) get the
// person's own value of the environment variable `name` (LANGUAGE, set for
// this process's toolkit; the allocator setting of the web engine's processes),
// not the one this process set. Nothing: it was not set.
void keep_person_variable(const std::string& name, std::optional<std::string> value);

// True when a handler was launched.
bool open_uri(std::string_view uri);

// The same with the reason of a failure; nothing on success.
std::optional<std::string> open_uri_or_error(std::string_view uri);

// Asks the file manager (org.freedesktop.FileManager1) to show `path`; when
// none answers, opens the folder that holds it. The reason of a failure, or nothing.
std::optional<std::string> reveal_in_folder(const std::string& path);

// The desktop entry `desktop_id` ("org.example.App.desktop") in the
// applications folders of XDG_DATA_HOME and XDG_DATA_DIRS, read at the call.
std::optional<std::filesystem::path> find_desktop_entry(std::string_view desktop_id);

// Launches that entry through GIO, with the file's URI when one is given;
// true when the launch started.
bool launch_desktop_entry(std::string_view desktop_id, const std::optional<std::filesystem::path>& file);

}  // namespace pixmora::platform

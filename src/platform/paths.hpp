#pragma once
// The user's folders on Linux: XDG base folders, XDG user folders and the
// application's own data, cache and private temporary folders.
#include <filesystem>
#include <optional>

namespace pixmora::platform {

namespace fs = std::filesystem;

// A normal form without a trailing separator, so "/home/a/" and "/home/a" compare equal.
fs::path tidy(const fs::path& p);

std::optional<fs::path> home_dir();
std::optional<fs::path> user_cache_dir();
std::optional<fs::path> user_data_dir();
std::optional<fs::path> user_config_dir();

// The folders named after the application identifier; not created here.
std::optional<fs::path> app_cache_dir();
std::optional<fs::path> app_data_dir();

enum class UserDir { Download, Pictures, Videos, Documents };
// From user-dirs.dirs, else the usual folder under home.
std::optional<fs::path> user_dir(UserDir which);

// A 0700 folder only this user can reach: $XDG_RUNTIME_DIR/pixmora, else
// $TMPDIR/pixmora-<uid>. Created when missing; a folder that is not ours fails.
std::optional<fs::path> private_temp_dir();

// A folder below the private temporary folder is made one component at a
// time, each 0700 and ours; a link on the way is refused, never followed.
// Folders elsewhere are left to the caller.
enum class PrivateFolder { Outside, Ready, Refused };
PrivateFolder prepare_private_folder(const fs::path& folder);

// Folders holding secrets that the page must never load.
std::optional<fs::path> secrets_dir();
std::optional<fs::path> mcp_dir();

}  // namespace pixmora::platform

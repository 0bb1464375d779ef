#pragma once
// The application's own project store: one archive per design in "projects"
// of the data folder, named by the design's id, with its cloud link beside it.
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "project/result.hpp"

namespace pixmora::project {

namespace fs = std::filesystem;
using json = nlohmann::json;

inline constexpr std::size_t kMaxIdLength = 80;

// 1 to 80 bytes of A-Z, a-z, 0-9, "_" and "-": safe as a file stem everywhere.
bool valid_project_id(std::string_view id);

// The per-user data folder (not created), or "projErr.write".
Result<fs::path> app_data();
Result<fs::path> projects_folder();
Result<std::string> app_projects_dir();  // as text, invalid UTF-8 replaced

// "Namnlös design" or "Untitled design" by the UI language.
std::string untitled_design();
// A path as the page is given it.
std::string path_text(const fs::path& path);
// Modification time in ms since 1970; 0 when unreadable or earlier.
std::uint64_t modified_millis(const fs::path& path);

// Summaries of the stored designs in `folder`, newest first.
json list_projects_in(const fs::path& folder);
Result<json> local_project_state(std::string_view id);
Status retire_local_project(std::string_view id);

// Copies `file` into `folder` under a time-ordered name and keeps the five newest.
Status backup_project_file(const fs::path& file, const fs::path& folder);

// Removes what killed saves left in the application's own folders below
// `data` (and the private temporary folder).
void sweep_app_folders(const fs::path& data);
// At start: the sweep above on the blocking pool.
void start(app::App& app);

}  // namespace pixmora::project

#pragma once
// Where files that AI agents name may come from: inside the home folder
// without hidden components, or on removable media. Judged on the canonical
// path, so a link cannot lead an agent's path somewhere else.
#include <filesystem>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/result.hpp"

namespace pixmora::agent_paths {

namespace fs = std::filesystem;

inline constexpr const char* kErrPlace = "agentPathErr.place";
inline constexpr const char* kErrMissing = "agentPathErr.missing";
inline constexpr const char* kErrAccess = "agentPathErr.access";

// The folders removable disks are mounted under.
std::vector<fs::path> removable_roots();

// The canonical path when `path` may be used, else one of the error keys.
app::Result<fs::path> place_of(const std::string& path, const fs::path& home, const std::vector<fs::path>& removable);

// {path} -> the canonical path as text.
app::Outcome cmd_agent_path_check(const app::Call& call);

}  // namespace pixmora::agent_paths

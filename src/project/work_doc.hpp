#pragma once
// The carousel's working document: "work"/"current.quarnwork", an archive
// like any design; an unusable one is moved aside, never deleted.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "project/result.hpp"

namespace pixmora::project {

namespace fs = std::filesystem;

inline constexpr std::string_view kWorkDocName = "current.quarnwork";
inline constexpr std::string_view kSetAsideMark = ".oläsbar-";

Result<fs::path> work_doc_path();
// Null when there is no working document.
Result<std::optional<std::string>> work_doc_read();
Status work_doc_write(std::string_view json);
Status work_doc_set_aside();
// Renames `file` to "<name>.oläsbar-<ms>", taking "-2", "-3" … when an
// earlier set-aside file already has that name.
Status set_aside_unreadable(const fs::path& file);

}  // namespace pixmora::project

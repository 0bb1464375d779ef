#pragma once
// A synced copy of the page's publication jobs in the data folder. The page's
// local storage reaches the disk some time after a change; a job the person
// approved must survive the application being killed in that time, so the page
// writes each list here too and reads it back at start when it is the newer one.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatcher.hpp"
#include "app/result.hpp"

namespace pixmora::delivery_files {

inline constexpr std::size_t kJournalMax = 67108864;  // 64 MiB of JSON text
inline constexpr std::string_view kJournalFolder = "publications";
inline constexpr std::string_view kJournalName = "jobs.json";

app::Result<std::filesystem::path> journal_path();
// `text` must be a JSON object {"savedAt": number, "jobs": array}; else "invalid_request".
app::Status write_journal(const std::filesystem::path& path, std::string_view text);
// None when there is no copy or it cannot be read as such an object.
std::optional<std::string> read_journal(const std::filesystem::path& path);

// The body is the copy's JSON text as UTF-8 bytes (no JSON string escaping of a large list).
app::Outcome cmd_publication_jobs_write(const app::Call& call);
app::Outcome cmd_publication_jobs_read(const app::Call& call);

}  // namespace pixmora::delivery_files

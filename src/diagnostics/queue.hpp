#pragma once
// The diagnostics folder's files and the report queue: acceptance under the
// daily cap and the per-signature rule, and the upload of queued reports.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "diagnostics/report.hpp"

namespace pixmora::diagnostics {

namespace fs = std::filesystem;

inline constexpr std::uint32_t kDailyCap = 20;
inline constexpr std::size_t kQueueLimit = 30;
inline constexpr std::int64_t kQueueMaxAge = 7 * 86400;
inline constexpr std::string_view kUploadPath = "/api/integrations/apps/v1/diagnostics";

// Serialises acceptance (day.json, the queue, last.json) and the consent write.
extern std::mutex FILES;
// True while an upload task runs.
extern std::atomic<bool> FLUSHING;

// The person's consent ("settings.json").
struct Settings {
  bool enabled = false;
  bool asked = false;
};
using Consent = Settings;

struct DayState {
  std::int64_t day = 0;
  std::uint32_t count = 0;
  std::vector<std::string> signatures;
};

// "settings.json": false and false when missing, unreadable or invalid.
Settings settings(const fs::path& dir);
// {"enabled", "asked"} through "settings.tmp" and a rename.
std::error_code write_settings(const fs::path& dir, const Settings& settings);
// "day.json": the empty state of day 0 when missing, unreadable or invalid.
DayState read_day(const fs::path& dir);

// Writes `record` pretty-printed to the sibling with the extension "tmp",
// syncs it and renames it over `path`; missing parent folders are created.
std::error_code write_json(const fs::path& path, const nlohmann::ordered_json& record);
// The ".json" entries of `folder`, by name (oldest first); an unreadable folder gives none.
std::vector<fs::path> json_files(const fs::path& folder);
// "{seconds:012}-{random:08x}.json".
std::string unique_name(std::int64_t time);
// The seconds before the first "-" of a queued file's name, or nothing.
std::optional<std::int64_t> name_time(const fs::path& file);
// The file's bytes when it can be read (and is no larger than a report can be).
std::optional<std::string> read_small_file(const fs::path& file);

// Queues `report` unless the day's cap or an earlier report with its
// signature today refuses it; true when it was stored (also in last.json).
bool accept(const fs::path& dir, const Report& report, std::int64_t now);

struct UploadOptions {
  std::string origin;  // the Kestro API origin; empty: the one every Kestro request uses
  std::chrono::seconds connect_timeout{10};
  std::chrono::seconds total_timeout{20};
};

// Posts the queued reports oldest first, deleting each one the endpoint
// answered for good; stops at the first failure. At most one runs at a time.
void flush_in(const fs::path& dir, const UploadOptions& options = {});

// How long the upload in flight may still take once the application quits.
inline constexpr std::chrono::milliseconds kQuitUploadGrace{3000};
// At quit, for the rest of the process: no further report is sent, and the
// one in flight is cut off after `grace`; whatever is left stays queued for
// the next start.
void stop_uploads(std::chrono::milliseconds grace = kQuitUploadGrace);

}  // namespace pixmora::diagnostics

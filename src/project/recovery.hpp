#pragma once
// Recovery drafts: a design that could not be saved where it belongs, kept
// as "drafts/<id>.pixmora" with a "recovery.json" entry, plus the single
// autosave file of an earlier release, listed as "legacy-autosave".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "project/doc_scan.hpp"
#include "project/result.hpp"

namespace pixmora::project {

namespace fs = std::filesystem;
using json = nlohmann::json;

inline constexpr std::string_view kLegacyAutosaveId = "legacy-autosave";
inline constexpr std::string_view kRecoveryEntry = "recovery.json";

struct RecoveryMeta {
  std::uint64_t saved_at = 0;
  std::optional<std::string> project_path;
  std::optional<std::string> base_stamp;
  std::optional<std::string> reason;
};

// All four keys, compact, missing values as null.
std::string serialise(const RecoveryMeta& meta);
// `savedAt` required; the others may be missing or null. Nothing when malformed.
std::optional<RecoveryMeta> recovery_meta_from(const json& record);

Status write_draft(const fs::path& folder, std::string_view id, std::string_view json_text, const RecoveryMeta& meta);
json recovery_info(std::string_view id, const DocumentFields& doc, const RecoveryMeta& meta, bool legacy);
// The drafts of `folder`, newest first (no legacy entry).
json list_drafts(const fs::path& folder);
// The cache folder's "autosave"/"document.json", or "err.cache".
Result<fs::path> legacy_autosave_path(app::App& app);
// The legacy entry, when that file reads as JSON.
std::optional<json> legacy_autosave_info(const fs::path& path);
Result<std::string> recovery_read(app::App& app, std::string_view id);
Status recovery_clear(app::App& app, std::string_view id);

}  // namespace pixmora::project

#pragma once
// Draft intent files: which files of one social draft are already in the
// workspace's media library, and which resumable upload was under way, so a
// repeated attempt sends no file twice. One file per (workspace, client
// hand-off id) in "social-deliveries" of the application data folder.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestro/result.hpp"
#include "kestro/sync/uploads.hpp"

namespace pixmora::kestro {

inline constexpr std::string_view kIntentFolder = "social-deliveries";
inline constexpr std::chrono::hours kIntentAge{21 * 24};

// What is known of the file an upload sent, so a changed file is sent again.
struct FileFingerprint {
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
  friend bool operator==(const FileFingerprint&, const FileFingerprint&) = default;
};
// Read through once; none when the file cannot be read.
std::optional<FileFingerprint> fingerprint_file(const std::filesystem::path& path);

struct RecordedUpload {
  KsUploadResult result;
  std::optional<FileFingerprint> file;  // none in records written without it
  friend bool operator==(const RecordedUpload&, const RecordedUpload&) = default;
};

struct IntentUploads {
  std::vector<RecordedUpload> uploads;  // the draft's files in order: the media, then the cover
  std::optional<std::string> pending;   // upload id of the resumable upload of the next file
  friend bool operator==(const IntentUploads&, const IntentUploads&) = default;
};

// "<sha256 of pixmora-mac:<workspace>:<client id>>.json"
std::string intent_file_name(std::string_view workspace, std::string_view client_id);
// Object or array form; anything else, a repeated member or trailing text is none.
std::optional<IntentUploads> read_intent_uploads(std::string_view bytes);
// Compact JSON through "<name>.tmp", synced, renamed, the folder synced; else "err.cache".
Status write_intent_uploads(const std::filesystem::path& path, const IntentUploads& record);
// Intent files (and left-over temporary files) last changed more than 21 days
// before `now`, except `keep`; never fails.
std::size_t sweep_intent_files(const std::filesystem::path& folder, const std::filesystem::path& keep,
                               std::filesystem::file_time_type now);

}  // namespace pixmora::kestro

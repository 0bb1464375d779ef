#pragma once
// Films that come back into the application (a link, the file manager, a drop,
// an agent) and the cover pictures stored for them. A film is only read where
// it lies once the place rule accepts its canonical path; covers are stored
// under their content hash in the data folder and pruned by age.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/result.hpp"

namespace pixmora::clipvane {

namespace fs = std::filesystem;

inline constexpr std::string_view kImportPlace = "importErr.place";
inline constexpr std::string_view kImportType = "importErr.type";
inline constexpr std::string_view kImportMissing = "importErr.missing";
inline constexpr std::string_view kImportAccess = "importErr.access";
inline constexpr std::string_view kImportSize = "importErr.size";

inline constexpr std::uint64_t kIncomingFilmMax = 4294967296;  // 4 GiB
inline constexpr std::uint64_t kCoverMax = 20971520;          // 20 MiB
inline constexpr std::chrono::seconds kCoverLife{7776000};    // 90 days
inline constexpr std::string_view kCoversFolder = "covers";

struct IncomingVideo {
  fs::path path;  // canonical
  std::string name;
  std::uint64_t bytes = 0;
};

// The mount folders of removable media: /media, /run/media/$USER and /mnt.
std::vector<fs::path> removable_media_roots();

// The local path a text names: trimmed; a "file://" URL of no host or
// "localhost" is decoded to its path. Nothing when it names no absolute path.
std::optional<fs::path> local_path_of(std::string_view text);

// The place rule on a canonical path: below the (canonical) home folder, not
// the home itself, not under its "Library", or below one of `media`; and no
// component below that folder is hidden.
bool acceptable_place(const fs::path& canonical, const fs::path& home, std::span<const fs::path> media);

// The canonical home folder ($HOME resolved, or as written when it cannot
// be); nothing when HOME is unset or relative.
std::optional<fs::path> home_folder();

// The whole check of a film named from outside, in order: place of the text,
// type, existence, place of the canonical path, kind and size.
app::Result<IncomingVideo> check_incoming_video(std::string_view text, std::span<const fs::path> media);
app::Result<IncomingVideo> check_incoming_video(std::string_view text);

// "<first 24 hex digits of the SHA-256>.jpg".
std::string cover_name(std::span<const std::uint8_t> bytes);
bool valid_cover(std::span<const std::uint8_t> bytes);
// Deletes files of `folder` modified more than 90 days before `now`; entries
// of unreadable or future times, and those that cannot be deleted, stay.
void prune_covers(const fs::path& folder, std::chrono::system_clock::time_point now);
// Stores a checked cover in `folder` (made when missing) and answers its path.
app::Result<fs::path> store_cover(const fs::path& folder, std::span<const std::uint8_t> bytes,
                                  std::chrono::system_clock::time_point now);

app::Outcome cmd_incoming_video_check(const app::Call& call);
app::Outcome cmd_video_cover_write(const app::Call& call);

}  // namespace pixmora::clipvane

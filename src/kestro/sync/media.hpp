#pragma once
// The workspace's cloud media library: its listing, handed on as the service
// gave it, and fetching one item from the Kestro media host into the managed
// media folder. The media host gate and the local names are shared with the
// uploads and the workspace fonts.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kestro/http.hpp"

namespace pixmora::kestro {

inline constexpr std::uint64_t kMaxMediaBytes = 1'073'741'824;  // exactly this many pass
inline constexpr std::chrono::seconds kMediaListTimeout{30};
inline constexpr std::chrono::seconds kMediaFetchTimeout{600};
inline constexpr std::size_t kMediaQueryChars = 200;
inline constexpr std::uint32_t kMediaPageMax = 100'000;
inline constexpr std::uint32_t kMediaLimitDefault = 60;
inline constexpr std::uint32_t kMediaLimitMax = 200;

namespace media_err {
inline constexpr std::string_view kInvalid = "mediaErr.invalid";
inline constexpr std::string_view kUnsupported = "mediaErr.unsupported";
inline constexpr std::string_view kStorage = "mediaErr.storage";
inline constexpr std::string_view kMissing = "mediaErr.missing";
inline constexpr std::string_view kTooLarge = "mediaErr.tooLarge";
}  // namespace media_err

// A URL the gate let through.
struct MediaUrl {
  std::string text;  // as curl normalised it
  std::string path;  // as written, escapes kept
};

// https, the configured media host, and its port (none in the product; a
// written 443 counts as none). Anything else, or no URL at all: nothing.
std::optional<MediaUrl> quarn_media_url(std::string_view text);

// "kestro-" + the first 80 of the id's [A-Za-z0-9_-] + "." + the lower-cased
// extension of the URL's last segment, which must be an image or video one.
std::optional<std::string> media_file_name(std::string_view media_id, const MediaUrl& url);

// The upload content type by the extension of the last path component.
std::string mime_for(const std::filesystem::path& path);

struct MediaQuery {
  std::optional<std::string> workspace, kind, q, tag, folder;
  std::optional<std::uint32_t> page, limit;
};
// "/media?" and the members in their order, clamped and form-encoded.
std::string media_list_path(const MediaQuery& query);
// The service's listing, any JSON, unchanged.
Result<nlohmann::json> media_list(const MediaQuery& query);

// The local path of the item, fetched unless a non-empty copy is there. One
// fetch per target at a time; callers asking meanwhile share its outcome.
Result<std::string> media_download(std::string_view url, std::string_view media_id);

}  // namespace pixmora::kestro

#pragma once
// The files a post is made of before it goes to Kestro: page JPEGs under a key,
// a finished video staged as a private copy whose SHA-256 is known, the pruning
// of both, of the finish sheet's page renders, and the publication notice.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/result.hpp"
#include "platform/notifier.hpp"

namespace pixmora::delivery_files {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

inline constexpr std::size_t kKeyMax = 64;                       // bytes
inline constexpr std::size_t kFilesMax = 11;                     // per write
inline constexpr std::size_t kNameMin = 5, kNameMax = 20;        // bytes, ".jpg" included
inline constexpr std::size_t kJpegMax = 8388608;                 // 8 MiB
inline constexpr std::uint64_t kCopyMax = 1073741824;            // 1 GiB; larger videos are hashed in place
inline constexpr std::size_t kReadBuffer = 262144;               // 256 KiB
inline constexpr std::size_t kVideoFolderDigits = 24;
inline constexpr std::chrono::seconds kDeliveryAge{1814400};     // 21 days
inline constexpr std::chrono::seconds kFinishRenderAge{86400};   // one day
inline constexpr std::size_t kTitleMax = 120, kBodyMax = 400;    // code points
inline constexpr std::chrono::milliseconds kNoticeHandOver{3000};

struct DeliveryFile {
  std::string name;
  std::string data_base64;
};

struct StagedVideo {
  fs::path path;
  std::uint64_t bytes = 0;
  std::string sha256;  // 64 lowercase hex digits
};

// "kestro-deliveries" in the application's cache folder, not created; else "err.cache".
app::Result<fs::path> root();
// "Pixmora/klar" in the private per-user temporary folder, not created.
app::Result<fs::path> finish_render_folder();

bool valid_key(std::string_view key);
bool valid_media_name(std::string_view name);

app::Result<std::vector<fs::path>> write_media(const fs::path& folder, const std::vector<DeliveryFile>& files);
app::Result<StagedVideo> stage_video(const fs::path& delivery_folder, const fs::path& source);
// Entries of `folder` older than 21 days that `keep` does not name; never fails.
std::size_t prune(const fs::path& folder, const std::vector<std::string>& keep, Clock::time_point now);
// PNG files older than `limit` in `folder`, only when the folder is this user's
// own and closed to others; never fails.
std::size_t prune_finish_pages(const fs::path& folder, Clock::time_point now, std::chrono::nanoseconds limit);

// Hands the cut texts to `notifier` on the blocking pool and waits at most
// `bound`; a notifier that fails or does not answer in time is "notifyErr.unavailable".
app::Status notify_publication(app::Runtime& runtime, platform::Notifier& notifier, std::string_view title,
                               std::string_view body, std::chrono::milliseconds bound = kNoticeHandOver);

app::Outcome cmd_delivery_write_media(const app::Call& call);
app::Outcome cmd_delivery_stage_video(const app::Call& call);
app::Outcome cmd_delivery_prune(const app::Call& call);
app::Outcome cmd_finish_cache_prune(const app::Call& call);
app::Outcome cmd_notify_publication(const app::Call& call);

}  // namespace pixmora::delivery_files

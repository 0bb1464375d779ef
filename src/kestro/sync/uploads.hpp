#pragma once
// Putting one local image or video into the workspace's media library: one
// streamed multipart request for images of at most 40 MiB, the resumable
// receipts (large_upload) for every video and larger file.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kestro/http.hpp"

namespace pixmora::kestro {

inline constexpr std::uint64_t kSingleUploadMax = 41'943'040;  // 40 MiB
inline constexpr std::size_t kSingleUploadChunk = 4096;
inline constexpr std::chrono::seconds kSingleUploadTimeout{120};
inline constexpr std::string_view kProgressEvent = "ks-progress";

struct KsUploadResult {
  std::string url;
  std::optional<std::string> media_id;
  friend bool operator==(const KsUploadResult&, const KsUploadResult&) = default;
};
nlohmann::json to_json(const KsUploadResult& result);

// Told the upload id of a receipt a later run can take up, or "none".
using UploadIdCallback = std::function<void(const std::string&)>;

// The road by size and type; the resume id and callback matter on the resumable road only.
Result<KsUploadResult> upload_resumable(const std::filesystem::path& path, const std::string& role,
                                        const std::optional<std::string>& workspace,
                                        const std::optional<std::string>& resume_id, const UploadIdCallback& on_id);
// Always the single request, with one rotation after "ksErr.auth".
Result<KsUploadResult> upload_authed(const std::filesystem::path& path, const std::string& role,
                                     const std::optional<std::string>& workspace);
// The single request itself.
Result<KsUploadResult> upload_file(const Token& token, const std::filesystem::path& path, const std::string& role,
                                   const std::optional<std::string>& workspace);

// Pieces of a multipart/form-data body: a boundary no file holds by chance,
// a file name safe inside a quoted header parameter, and one text part
// (it begins with the line break that ends the part before it).
std::string random_boundary();
std::string quoted_file_name(std::string_view name);
std::string text_part(const std::string& boundary, std::string_view name, std::string_view value);

// Whether the file's first bytes are an image or a video of a kind the
// upload roads name (JPEG, PNG, GIF, WebP, HEIF/AVIF, MP4/QuickTime, WebM).
bool looks_like_media(const std::filesystem::path& path);

// Sends "ks-progress" {"frac"} for the bytes of one transfer as they are
// read, at most every 100 ms or 1 % (the last chunk always); none for 0 bytes.
class UploadProgress {
 public:
  explicit UploadProgress(std::uint64_t size) : size_(size) {}
  void add(std::uint64_t bytes);

 private:
  std::uint64_t size_, sent_ = 0;
  double last_frac_ = -1;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace pixmora::kestro

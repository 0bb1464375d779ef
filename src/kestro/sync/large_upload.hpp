#pragma once
// Resumable uploads: a receipt under an upload id of our choosing, one PUT of
// the bytes to the signed storage URL it names, finalize, and reads until the
// item is stored. Every step follows the receipt the service answers, so a
// later run that passes the same id back continues where this one stopped.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestro/sync/uploads.hpp"

namespace pixmora::kestro::large_upload {

inline constexpr std::uint64_t kMaxBytes = 1'073'741'824;
inline constexpr int kMaxRestarts = 2;
inline constexpr int kMaxRepeats = 2;
inline constexpr int kMaxUnknown = 3;
inline constexpr std::chrono::seconds kPollLimit{900};
inline constexpr std::chrono::seconds kFirstPoll{2};
inline constexpr std::chrono::seconds kLongestPoll{15};
inline constexpr std::chrono::seconds kReceiptTimeout{60};
inline constexpr std::chrono::seconds kPutTimeout{3600};
inline constexpr std::size_t kPutChunk = 262'144;
inline constexpr std::int64_t kExpiryMargin = 60;  // seconds an upload URL must still be good for

struct Upload {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
};
struct Wait {
  bool outcome_unknown = false;
};
struct Complete {
  KsUploadResult result;
};
struct Restart {};
struct Fail {
  std::string key;
};
using Step = std::variant<Upload, Wait, Complete, Restart, Fail>;

// The whole protocol for one file.
Result<KsUploadResult> signed_upload(const std::filesystem::path& path, const std::string& role,
                                     const std::optional<std::string>& workspace,
                                     const std::optional<std::string>& resume_id, const UploadIdCallback& on_id);

struct ReceiptAnswer {
  std::uint16_t status = 0;
  nlohmann::json value;  // null when the body is not JSON
};
// GET without a body, POST with one, 60 s, one rotation after a 401.
Result<ReceiptAnswer> receipt_call(const std::optional<std::string>& workspace, const std::string& path,
                                   const std::optional<nlohmann::json>& body);

// What a receipt answer means, decided by its code, then its status, then its state.
Step receipt_step(std::uint16_t status, const nlohmann::json& answer, std::int64_t now);

// The PUT, and on success the finalize answer's step.
Result<Step> put_file(const std::filesystem::path& path, const std::string& upload_id, const Upload& target,
                      const std::optional<std::string>& workspace);
// One polling phase, until the receipt says something other than "wait".
Result<Step> wait_until_stored(const std::string& upload_id, const std::optional<std::string>& workspace);

// A version-4 UUID from the secure random source, in lower case.
std::string new_upload_id();
// Exactly the form `new_upload_id` makes: only such an id goes into a path.
bool is_upload_id(std::string_view text);

// An absolute https URL as it is, a path beginning "/" after the media host's
// origin; anything else (another scheme, or a text that a plain join would
// make into another host) is "ksErr.server".
Result<std::string> absolute_url(std::string_view text);

// Unix seconds of an RFC 3339 date-time read at fixed positions, or nothing.
std::optional<std::int64_t> timestamp(std::optional<std::string_view> text);

// The generic name the service is told, by content type.
std::string generic_file_name(std::string_view content_type);

}  // namespace pixmora::kestro::large_upload

#pragma once
// Which local files the page may load through the asset scheme.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pixmora::context {

namespace fs = std::filesystem;

class AssetScope {
 public:
  // `patterns` of the form "<folder>/**" with $VARS replaced from `vars`; a
  // pattern whose variable is unknown is left out. `denied` folders win over
  // every pattern (the application's secret stores).
  AssetScope(const std::vector<std::string>& patterns, const std::map<std::string, fs::path>& vars,
             const std::vector<fs::path>& denied);

  // The canonical path of `requested` when it exists and lies in the scope.
  std::optional<fs::path> resolve(const fs::path& requested) const;
  bool allows_canonical(const fs::path& canonical) const;

 private:
  std::vector<fs::path> roots_;
  std::vector<fs::path> denied_;
};

// The scope of the running application (home, cache, temp, removable media, /tmp).
AssetScope default_asset_scope();

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // inclusive
};

enum class RangeKind { None, Satisfiable, Unsatisfiable };
struct RangeRequest {
  RangeKind kind = RangeKind::None;
  ByteRange range;
};

// Reads an HTTP Range header against a file of `size` bytes; only the first
// range of a list is served.
RangeRequest parse_range(std::string_view header, std::uint64_t size);

// The path an asset URL names: "asset://localhost/<percent-encoded path>".
std::optional<fs::path> asset_url_path(std::string_view uri_path);

// A bounded answer keeps a seek in a long film cheap: a range is served up to this many bytes.
inline constexpr std::uint64_t kMaxRangeChunk = 8ull << 20;

// What the asset scheme answers for one request. Filled off the main thread:
// it resolves, opens and reads.
struct LocalFileAnswer {
  LocalFileAnswer() = default;
  LocalFileAnswer(LocalFileAnswer&& other) noexcept;
  LocalFileAnswer& operator=(LocalFileAnswer&& other) noexcept;
  ~LocalFileAnswer();

  int status = 0;  // 200, 206, 403, 404, 416 or 500
  std::string content_type;
  std::uint64_t size = 0;                   // the whole file
  std::uint64_t start = 0, length = 0;      // the bytes served
  int fd = -1;                              // 200: the open file at offset 0, for streaming; owned
  std::vector<std::uint8_t> bytes;          // 206: exactly the bytes of the range
  int release_fd() { return std::exchange(fd, -1); }
};

// Answers one request for `uri_path` with the request's Range header (empty
// when none): 403 outside the scope, 404 for what is not a regular file, 416
// for a range past the end, 206 with the range's bytes (at most
// kMaxRangeChunk), else 200 with the file to stream.
LocalFileAnswer answer_local_file(const AssetScope& scope, std::string_view uri_path, std::string_view range_header);

}  // namespace pixmora::context

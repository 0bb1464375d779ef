#pragma once
// Which local files the page may load through the asset scheme.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

}  // namespace pixmora::context

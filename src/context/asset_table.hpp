#pragma once
// The web UI carried inside the executable: one Brotli stream per file of the
// web build, keyed by its path with a leading "/".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pixmora::context {

struct AssetEntry {
  std::string_view key;
  const unsigned char* data;
  std::size_t stored_size;
  std::size_t unpacked_size;
};

// Generated at build time from ui/dist.
std::span<const AssetEntry> embedded_asset_entries();

class AssetTable {
 public:
  explicit AssetTable(std::span<const AssetEntry> entries);
  const AssetEntry* find(std::string_view key) const;
  std::size_t size() const { return entries_.size(); }
  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
  std::unordered_map<std::string_view, const AssetEntry*> index_;
};

struct ServedAsset {
  std::string key;
  std::vector<std::uint8_t> bytes;
  std::string content_type;
};

// Resolves a request path of the application scheme to an entry, with the
// fallbacks ".html", "/index.html" and finally the page document, and unpacks it.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

// Decompresses one entry; empty on a corrupt stream.
std::optional<std::vector<std::uint8_t>> unpack(const AssetEntry& entry);

std::string content_type_for(std::string_view key, std::span<const std::uint8_t> bytes);

// Percent-decoding shared by the schemes; invalid UTF-8 becomes U+FFFD.
std::string percent_decode(std::string_view s);
std::string to_valid_utf8(std::string_view s);

}  // namespace pixmora::context

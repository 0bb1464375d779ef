#pragma once
// What the application and the MCP helper program agree on: the connection
// file, the private-file writer, the connection proof and a few lookups.
// Linked into both programs, so it depends on neither.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace pixmora::mcp_shared {

namespace fs = std::filesystem;

inline constexpr std::uint16_t kDefaultPort = 47322;
inline constexpr std::string_view kBundleId = "se.quarn.pixmora";
inline constexpr std::string_view kChallengeHeader = "quarn-mcp-challenge";
inline constexpr std::string_view kProofHeader = "quarn-mcp-proof";
// Names the proof's kind and version; the helper computes the same message.
inline constexpr std::string_view kProofLabel = "pixmora-mcp-connection-proof/1:";

std::string endpoint_for(std::uint16_t port);

struct ConnectionFile {
  std::uint32_t version = 1;
  std::string endpoint;
  std::uint16_t port = 0;
  std::string token;
  std::string bundle_id;
  std::optional<std::string> app_path;
  std::uint64_t updated_at = 0;

  static ConnectionFile make(std::uint16_t port, std::string token, std::optional<std::string> app_path,
                             std::uint64_t updated_at);
  // Two-space pretty JSON, keys in the file's order, no trailing newline.
  std::string serialize() const;
  // The helper's reading; none when the text is not a complete connection file.
  static std::optional<ConnectionFile> parse(std::string_view text);
};

// "<app data>/mcp/connection.json".
fs::path connection_file_path(const fs::path& app_data_dir);

// Writes `bytes` to a fresh 0600 sibling, syncs and renames it over `path`;
// the parent folders are made 0700. The target is the old file or the new one.
std::error_code write_private_file(const fs::path& path, std::string_view bytes);

// 0: a randomized translocated copy; 1: a read-only removable volume; 2: normal.
int temporary_location(const fs::path& path);

// The user database's home folder, else $HOME.
std::optional<fs::path> real_home();

// The first ancestor of `exe` (itself included) whose extension is ".app".
std::optional<std::string> app_bundle_of(const fs::path& exe);

// HMAC-SHA256 (RFC 2104) of `message` keyed with `key`.
std::array<std::uint8_t, 32> hmac_sha256(std::string_view key, std::string_view message);
std::array<std::uint8_t, 32> sha256(std::string_view data);

// 64 lower-case hex digits, or none for an empty token or a challenge that is
// not 32 to 128 hex digits.
std::optional<std::string> connection_proof(std::string_view token, std::string_view challenge);

// Compares the SHA-256 digests of both texts without an early exit.
bool digest_equal(std::string_view a, std::string_view b);

// `n` bytes from the system's secure generator as 2n lower-case hex digits.
std::string random_hex(std::size_t n);
void random_bytes(std::uint8_t* out, std::size_t n);
std::string hex(const std::uint8_t* data, std::size_t n);

// Bytes that are not valid UTF-8 become U+FFFD.
std::string lossy_utf8(std::string_view s);
bool valid_utf8(std::string_view s);

}  // namespace pixmora::mcp_shared

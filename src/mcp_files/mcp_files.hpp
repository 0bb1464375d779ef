#pragma once
// Files that MCP tools write: exports into "Pixmora" in Downloads and the
// staging folders of deliveries in "mcp-delivery", with strict name rules.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatcher.hpp"

namespace pixmora::mcp_files {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kMaxBytes = 209715200;  // 200 MiB per file
inline constexpr std::size_t kMaxComponent = 120;      // characters
inline constexpr std::size_t kMaxKey = 80;             // bytes
inline constexpr std::chrono::seconds kStagingAge{10800};

std::optional<fs::path> export_root();
std::optional<fs::path> delivery_root();

// The trimmed name when it is a plain folder or file name.
std::optional<std::string> plain_component(std::string_view name);
bool delivery_key(std::string_view key);

struct Written {
  std::optional<fs::path> path;
  std::string error;
};

// Checks folder and name, then writes a new file under the first free name.
Written write_into(const fs::path& root, std::string_view folder, std::string_view name, std::string_view bytes);
// The staging folder of `key`, created; folders older than three hours go first.
Written delivery_folder(const fs::path& root, std::string_view key,
                        std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

app::Outcome cmd_mcp_export_root(const app::Call& call);
app::Outcome cmd_mcp_write_export(const app::Call& call);
app::Outcome cmd_mcp_delivery_folder(const app::Call& call);
app::Outcome cmd_mcp_write_delivery(const app::Call& call);

}  // namespace pixmora::mcp_files

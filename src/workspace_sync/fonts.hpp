#pragma once
// Workspace fonts on this machine: the store folder with its index, the face
// rule, font files known by their first bytes, the listing for the web view
// and the download of one font from the workspace.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestro/result.hpp"

namespace pixmora::workspace_sync {

namespace fs = std::filesystem;

inline constexpr std::string_view kFontInvalid = "fontErr.invalid";
inline constexpr std::string_view kFontStorage = "fontErr.storage";
inline constexpr std::string_view kFontMissing = "fontErr.missing";
inline constexpr std::string_view kFontConsent = "fontErr.consent";
inline constexpr std::uint64_t kMaxFontBytes = 8'388'608;

// Family 1 to 120 characters without line feed, '"' or '\\'; weight an
// optional "+" and digits within 100..900; style "normal" or "italic".
bool valid_face(std::string_view family, std::string_view weight, std::string_view style);

struct FontFormat {
  std::string_view extension, media_type;
};
std::optional<FontFormat> font_format(std::string_view bytes);

// "workspace-fonts" in the data folder (not created), or "fontErr.storage".
kestro::Result<fs::path> fonts_dir();

struct FontIndexEntry {
  std::string id, family, weight, style, file;
  friend bool operator==(const FontIndexEntry&, const FontIndexEntry&) = default;
};
// The index in download order; empty when it is missing or damaged in any way.
std::vector<FontIndexEntry> read_index(const fs::path& folder);
// Replaces the index through a synced temporary sibling.
kestro::Status write_index(const fs::path& folder, const std::vector<FontIndexEntry>& entries);

struct WorkspaceFont {
  std::string family, weight, style, src;  // src: the whole file as a data URL
};
nlohmann::json to_json(const WorkspaceFont& font);
std::optional<WorkspaceFont> face_from(const fs::path& folder, const FontIndexEntry& entry);

// Every stored font that can be read, in index order.
kestro::Result<std::vector<WorkspaceFont>> workspace_fonts();

kestro::Result<WorkspaceFont> font_download(std::string_view id, const std::string& family, const std::string& weight,
                                            const std::string& style, const std::optional<std::string>& workspace);

}  // namespace pixmora::workspace_sync

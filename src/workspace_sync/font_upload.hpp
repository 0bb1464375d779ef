#pragma once
// One font of an installed template pack sent to the workspace's font
// library. The caller names a face, never a file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kestro/result.hpp"

namespace pixmora::workspace_sync {

struct FontRef {
  std::string id;
  std::optional<std::string> url;
};
nlohmann::json to_json(const FontRef& ref);

// The outcome of the service's answer to an upload.
kestro::Result<FontRef> font_ref_from(std::uint16_t status, std::string_view body);

// The "file" part's name: each character of the family other than an ASCII
// letter or digit as "-", then "-weight-style.extension".
std::string upload_file_name(std::string_view family, std::string_view weight, std::string_view style,
                             std::string_view extension);

// The pack font's file when it lies inside its pack, is no link and holds at
// most the font limit; "fontErr.missing", "fontErr.invalid" or "ksErr.tooLarge".
kestro::Result<std::string> read_pack_font(const std::filesystem::path& templates_dir, const std::string& family,
                                           const std::string& weight, const std::string& style);

kestro::Result<FontRef> font_upload(const std::string& family, const std::string& weight, const std::string& style,
                                    const std::string& workspace, bool consent);

}  // namespace pixmora::workspace_sync

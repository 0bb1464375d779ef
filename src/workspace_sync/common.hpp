#pragma once
// What the workspace template, brand-kit and font commands share: the API
// address of a path, the answer read as status and text, and the two id rules.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "kestro/http.hpp"

namespace pixmora::workspace_sync {

// The Kestro API origin + the integration prefix + `path`.
std::string endpoint(std::string_view path);

// (status, body text); a body that is not valid UTF-8 reads as empty.
std::pair<std::uint16_t, std::string> read_answer(const kestro::Response& response);

// The id trimmed of Unicode white space when it is 1 to 128 bytes of ASCII
// letters, digits, "-", "." and "_" beginning with a letter or digit. The
// result goes into API paths and file names unescaped.
std::optional<std::string> safe_remote_id(std::string_view id);

// A JSON number as its decimal text, or a non-blank string trimmed and cut
// to 120 characters.
std::optional<std::string> id_field(const nlohmann::json& value);

// Trimmed of Unicode white space and cut to `max` scalar values.
std::string clean_text(std::string_view text, std::size_t max);

}  // namespace pixmora::workspace_sync

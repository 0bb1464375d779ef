#pragma once
// JSON read strictly: a member named twice in any object makes the text
// unreadable (a plain reader silently keeps the last one). Read through the
// SAX interface, so the repeat is seen where it happens.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pixmora::kestro {

// The value, or nothing when the text is not JSON, has text after the value,
// or repeats a member in any object.
std::optional<nlohmann::json> parse_strict(std::string_view text);

// A JSON integer within signed 64 bits; "3.0", "3" and 1e3 are not.
std::optional<std::int64_t> strict_int64(const nlohmann::json& value);

}  // namespace pixmora::kestro

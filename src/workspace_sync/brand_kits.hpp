#pragma once
// Brand kits kept in a Kestro workspace: the cleaned body sent on create and
// update, the reading of answers into one outcome, and the four requests.
// Nothing is kept here; the page holds the local profiles and revisions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kestro/result.hpp"

namespace pixmora::workspace_sync {

inline constexpr std::string_view kBrandInvalid = "brandErr.invalid";
inline constexpr std::string_view kBrandConflict = "brandErr.conflict";
inline constexpr std::string_view kUnsupported = "ksErr.unsupported";

// {"fonts", "logos", "name", "palette"} built from `kit` alone; nothing when
// it has no usable name.
std::optional<nlohmann::json> clean_kit_body(const nlohmann::json& kit);

// "kit" when it is an object, else the value itself, when it has a usable id.
std::optional<nlohmann::json> kit_in(const nlohmann::json& value);

struct KitWrite {
  std::string status;  // "synced", "conflict", "missing" or "deleted"
  nlohmann::json kit;  // null for "missing" and "deleted"
};
nlohmann::json to_json(const KitWrite& write);

kestro::Result<KitWrite> kit_write_outcome(std::uint16_t status, std::string_view body);
// {"kits": [...]} from a bare array or an object's "kits".
kestro::Result<nlohmann::json> kits_list_outcome(std::uint16_t status, std::string_view body);

kestro::Result<nlohmann::json> brand_kits(const std::optional<std::string>& workspace);
kestro::Result<KitWrite> brand_kit_create(const std::optional<std::string>& workspace, const nlohmann::json& kit);
kestro::Result<KitWrite> brand_kit_update(const std::optional<std::string>& workspace, std::string_view id,
                                          const nlohmann::json& kit, std::int64_t expected_revision);
kestro::Result<KitWrite> brand_kit_delete(const std::optional<std::string>& workspace, std::string_view id,
                                          std::optional<std::int64_t> expected_revision);

}  // namespace pixmora::workspace_sync

#pragma once
// "brand-profiles.json" in the data folder: the web UI's brand kit, stored as
// the text it sends. Only its outline is checked here; the content's rules
// live in the web UI's model.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatcher.hpp"
#include "app/result.hpp"

namespace pixmora::brand_profiles {

namespace fs = std::filesystem;
using app::Result;
using app::Status;

inline constexpr std::string_view kFileName = "brand-profiles.json";
inline constexpr std::string_view kErrInvalid = "brandErr.invalid";
inline constexpr std::string_view kErrStorage = "brandErr.storage";

// "v" the integer 2 (2.0 is refused) and "profiles" an array.
bool valid_kit(std::string_view json);

// The file's text; nothing when it does not exist.
Result<std::optional<std::string>> read_in(const fs::path& data_dir);
Status write_in(const fs::path& data_dir, std::string_view json);

app::Outcome cmd_brand_profiles_read(const app::Call& call);
app::Outcome cmd_brand_profiles_write(const app::Call& call);

}  // namespace pixmora::brand_profiles

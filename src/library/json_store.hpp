#pragma once
// The small JSON stores of the data folder ("brand-profiles.json",
// "media-library.json"): read whole, and replaced only by a complete,
// synced temporary sibling, so a reader always finds the old or the new text.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/result.hpp"

namespace pixmora::library {

namespace fs = std::filesystem;

// Far above any real kit or list; a larger file is not ours to load whole.
inline constexpr std::size_t kMaxStoreBytes = 64u << 20;

enum class StoreRead { Text, Missing, Failed };

// The file's text; Missing only when it does not exist, Failed for any other
// failure, also for text that is not UTF-8.
StoreRead read_store(const fs::path& file, std::string& text);

// Writes `text` to `file` + ".tmp" (the folder made first), syncs it and
// renames it over `file`. On failure the old file is untouched and the
// temporary file stays, for the person to find.
bool write_store(const fs::path& file, std::string_view text);

}  // namespace pixmora::library

#pragma once
// The small JSON stores of the data folder ("brand-profiles.json",
// "media-library.json"): read whole, and replaced only by a complete,
// synced temporary sibling, so a reader always finds the old or the new text.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatcher.hpp"
#include "app/result.hpp"

namespace pixmora::library {

namespace fs = std::filesystem;

// Far above any real kit or list; a larger file is not ours to load whole.
inline constexpr std::size_t kMaxStoreBytes = 64u << 20;

enum class StoreRead { Text, Missing, Failed };

// The file's text; Missing only when it does not exist, Failed for any other
// failure, also for text that is not UTF-8.
StoreRead read_store(const fs::path& file, std::string& text);

// Writes `text` to `file` + `temp_suffix` (the folder made first), syncs it
// and renames it over `file`. On failure the old file is untouched and the
// temporary file stays, for the person to find.
bool write_store(const fs::path& file, std::string_view text, std::string_view temp_suffix = ".tmp");

// The file `name` of the data folder: its text, or nothing when it does not
// exist; `storage_error` for every other failure.
app::Result<std::optional<std::string>> read_text(const fs::path& data_dir, std::string_view name,
                                                  std::string_view storage_error);

// A store's read and write commands: the answer is the text or null, and a
// write checks `valid` first (`invalid_error`), then finds the data folder.
app::Outcome read_command(std::string_view name, std::string_view storage_error);
app::Outcome write_command(const app::Call& call, std::string_view name, bool (*valid)(std::string_view),
                           std::string_view invalid_error, std::string_view storage_error);

}  // namespace pixmora::library

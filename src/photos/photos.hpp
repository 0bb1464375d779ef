#pragma once
// Adding finished pages and films to the person's photo collection: on
// Linux, a copy into the Pictures folder's "Pixmora" folder under a name
// that never replaces a file already there.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatcher.hpp"
#include "imaging/image.hpp"

namespace pixmora::photos {

inline constexpr std::size_t kMinItems = 1;
inline constexpr std::size_t kMaxItems = 60;
inline constexpr std::size_t kMinPngBytes = 8;
inline constexpr std::size_t kMaxPngBytes = 83886080;  // 80 MiB
inline constexpr std::size_t kMaxNameChars = 120;
inline constexpr std::string_view kAlbumFolder = "Pixmora";

struct PhotosPng {
  std::string name;
  std::string pngBase64;
};

// "01-Sida 1.png": the item's number (two digits at least) and its cleaned name.
std::string file_name_for(std::size_t number, std::string_view name);

// Writes the items into a private temporary folder of the cache and adds
// them in order; the number added, or the first failure's key.
imaging::Result<std::size_t> import_pngs(const std::filesystem::path& cache, const std::vector<PhotosPng>& items);

// The path when it names a regular mp4, mov or m4v file.
imaging::Result<std::filesystem::path> checked_video(const std::filesystem::path& path);

// Copies the files, in order, into PICTURES/Pixmora; all or none.
imaging::Result<imaging::Done> run_import_script(const std::vector<std::filesystem::path>& paths);

app::Outcome cmd_photos_import_pngs(const app::Call& call);
app::Outcome cmd_photos_import_video(const app::Call& call);

}  // namespace pixmora::photos

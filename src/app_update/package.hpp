#pragma once
// Installing a verified update package on Linux: a .tar.gz or .tar.xz of the
// application folder, unpacked beside the installed folder and swapped in by
// one rename; the folder it replaces stays as "<name>.previous".
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "app_update/result.hpp"

namespace pixmora::app_update {

inline constexpr std::uint64_t kMaxUnpackedBytes = 4ull << 30;
inline constexpr std::size_t kMaxPackageEntries = 200'000;

// The file every Pixmora package carries at the top of its folder, holding the
// application's identifier. Only a folder that holds it is ever replaced: a
// copy of the program in a folder of other programs, a build folder or a
// system package's files are not Pixmora's to move.
inline constexpr std::string_view kFolderMarker = ".pixmora-folder";
bool is_pixmora_folder(const std::filesystem::path& dir);
// The failure of an update of a folder that is not Pixmora's own.
inline constexpr std::string_view kNotPixmorasFolder = "this copy is not installed from a Pixmora package";

// Unpacks `archive` into the empty folder `dir`. Refused: absolute paths, "..",
// entries that pass through a link, links whose target leaves the folder, and
// anything but files, folders and links. Modes keep only rwx bits, without
// write for group and others.
Status unpack(std::span<const std::uint8_t> archive, const std::filesystem::path& dir);

// Where the replaced folder is kept.
std::filesystem::path previous_folder(const std::filesystem::path& installed);

// Unpacks beside `installed`, syncs, checks that the new folder holds the
// program `program` and the folder marker at its top (the package's contents,
// or its one top folder) and no link leading out of it, then swaps it in.
// Refused unless `installed` (and a previous folder beside it) is Pixmora's
// own. On any failure the installed folder is untouched.
Status install_package(std::span<const std::uint8_t> archive, const std::filesystem::path& installed,
                       const std::string& program);

}  // namespace pixmora::app_update

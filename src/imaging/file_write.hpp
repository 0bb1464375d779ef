#pragma once
// Writing encoded images: a new file under the first free name, or a cache
// file through a temporary sibling and a rename.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "imaging/image.hpp"

namespace pixmora::imaging {

// Writes all of `bytes` to an open descriptor.
bool write_all(int fd, std::span<const std::uint8_t> bytes);

// Claims "<stem><suffix>.<ext>" (or " 2", " 3" …) in `folder` with an exclusive
// create and fills it; a name that could not be filled is given back.
// "err.write" on failure.
Result<std::filesystem::path> write_new_file(const std::filesystem::path& folder, std::string_view stem,
                                             std::string_view suffix, std::string_view extension,
                                             std::span<const std::uint8_t> bytes);

// Temporary sibling, then rename over `target`; readers never see a partial
// file. With `durable` the data is synced before the rename and the folder after.
bool write_replacing(const std::filesystem::path& target, std::span<const std::uint8_t> bytes, bool durable = false);

// One UTF-8 character at `i` as (code point, length); a stray byte is U+FFFD of length 1.
std::pair<char32_t, std::size_t> next_char(std::string_view s, std::size_t i);

// A name part as one file name: "/" and NUL would reach into other folders.
std::string file_name_part(std::string_view text);

}  // namespace pixmora::imaging

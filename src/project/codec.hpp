#pragma once
// Byte codecs of the project files: standard base64, SHA-256 names, UTF-8 checks.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pixmora::project {

// Standard alphabet with canonical padding: length a multiple of 4, "=" only
// at the end, no bits left over in the last character.
std::optional<std::string> base64_decode(std::string_view text);
std::size_t base64_length(std::size_t bytes);
// The length of the run of base64 characters (with "=") that starts at `from`.
std::size_t base64_run(std::string_view text, std::size_t from);
// Appends the padded encoding of `bytes` to `out`.
void base64_append(std::string& out, std::string_view bytes);
// Writes the base64_length(bytes.size()) characters of the encoding at `out`.
void base64_encode_into(char* out, std::string_view bytes);

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

bool valid_utf8(std::string_view s);

}  // namespace pixmora::project

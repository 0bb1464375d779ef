#pragma once
// UTF-8 text measured and trimmed the way reports count it: Unicode scalar
// values and Unicode White_Space.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pixmora::diagnostics {

bool is_white_space(std::uint32_t cp);
std::string_view trim(std::string_view s);
std::string_view trim_end(std::string_view s);
// Scalar values in valid UTF-8 (a stray continuation byte counts as none).
std::size_t code_points(std::string_view s);
// The first `n` scalar values.
std::string_view prefix_code_points(std::string_view s, std::size_t n);

}  // namespace pixmora::diagnostics

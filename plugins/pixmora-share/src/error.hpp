#pragma once
// The share plugin's one error: sharing and picking are not offered here.
#include <string_view>

namespace pixmora::share {

enum class Error { Unavailable };

// Its text and its serialised form are the same key.
constexpr std::string_view error_text(Error) { return "shareErr.unavailable"; }

}  // namespace pixmora::share

#pragma once
// The one UI language of a run: Swedish or English, settled once.
#include <string>
#include <string_view>
#include <vector>

namespace pixmora::language {

enum class Lang { Sv, En };

// Settles the language on the first call (PIXMORA_LANG, then the preferred languages).
Lang current();
std::string_view code(Lang lang);  // "sv" or "en"

// The first tag that names Swedish or English decides; English otherwise.
Lang language_for(const std::vector<std::string>& tags);

// `s` without Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view s);

// The first `max` code points of valid UTF-8 text; never splits one.
std::string cut_code_points(std::string_view text, std::size_t max);

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t c);

// The person's preferred languages: LANGUAGE (colon list), LC_ALL, LC_MESSAGES, LANG.
std::vector<std::string> preferred_languages();

}  // namespace pixmora::language

/*
 * Settles the UI language from the environment and supplies small UTF-8 text helpers. On its first
 * call, current() takes an exact PIXMORA_LANG or else passes the tags from preferred_languages()
 * to language_for(), which trims and lower-cases each one before matching. The result sits in a
 * function-local static behind a once_flag, so later changes to the environment have no effect.
 * The text helpers keep no state and work on raw bytes.
 */
#include "language/language.hpp"

#include <cstdlib>
#include <mutex>

namespace pixmora::language {

// `len` is the character's width only when the answer is true. substr clamps at the end of `s`, so
// a sequence cut short there compares unequal instead of being read past the end.
static bool is_unicode_space(std::string_view s, std::size_t i, std::size_t& len) {
  auto c = static_cast<unsigned char>(s[i]);
  len = 1;
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return true;
  auto at = [&](std::string_view m) { return s.substr(i, m.size()) == m ? (len = m.size(), true) : false; };
  // The multi-byte White_Space characters.
  return at("\xC2\x85") || at("\xC2\xA0") || at("\xE1\x9A\x80") || at("\xE2\x80\x80") || at("\xE2\x80\x81") ||
         at("\xE2\x80\x82") || at("\xE2\x80\x83") || at("\xE2\x80\x84") || at("\xE2\x80\x85") ||
         at("\xE2\x80\x86") || at("\xE2\x80\x87") || at("\xE2\x80\x88") || at("\xE2\x80\x89") ||
         at("\xE2\x80\x8A") || at("\xE2\x80\xA8") || at("\xE2\x80\xA9") || at("\xE2\x80\xAF") ||
         at("\xE2\x81\x9F") || at("\xE3\x80\x80");
}

std::string_view trim_white_space(std::string_view s) {
  for (;;) {
    std::size_t len = 0;
    if (!s.empty() && is_unicode_space(s, 0, len)) s.remove_prefix(len);
    else break;
  }
  for (;;) {
    bool cut = false;
    for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
      std::size_t len = 0;
      // The character must end exactly where `s` ends: in " ab", back 3 finds a space of length 1,
      // which must not cut all three bytes.
      if (is_unicode_space(s, s.size() - back, len) && len == back) {
        s.remove_suffix(back);
        cut = true;
        break;
      }
    }
    if (!cut) break;
  }
  return s;
}

Lang language_for(const std::vector<std::string>& tags) {
  for (const auto& raw : tags) {
    std::string tag(trim_white_space(raw));
    for (auto& c : tag)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // A separator must follow the code: "sv_SE" arrives as "sv_se" and matches "sv_", while "svx"
    // matches nothing and the next tag is tried.
    auto names = [&](std::string_view lang) {
      return tag == lang || tag.starts_with(std::string(lang) + "-") || tag.starts_with(std::string(lang) + "_");
    };
    if (names("sv")) return Lang::Sv;
    if (names("en")) return Lang::En;
  }
  return Lang::En;
}

std::vector<std::string> preferred_languages() {
  // The first of these that is set decides, as the C library and GLib read them.
  std::vector<std::string> tags;
  for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string_view rest(v);
    // "sv_SE.UTF-8:en" gives "sv_SE" and then "en"; empty entries between colons are skipped.
    while (!rest.empty()) {
      auto colon = rest.find(':');
      std::string_view tag = rest.substr(0, colon);
      if (auto dot = tag.find_first_of(".@"); dot != tag.npos) tag = tag.substr(0, dot);  // sv_SE.UTF-8
      if (!tag.empty()) tags.emplace_back(tag);
      if (colon == rest.npos) break;
      rest.remove_prefix(colon + 1);
    }
    break;
  }
  return tags;
}

Lang current() {
  static std::once_flag once;
  static Lang settled = Lang::En;
  std::call_once(once, [] {
    if (const char* env = std::getenv("PIXMORA_LANG")) {
      std::string_view v(env);
      // The match is exact, so "SV" or an empty value falls through to the preferred languages.
      if (v == "sv") return void(settled = Lang::Sv);
      if (v == "en") return void(settled = Lang::En);
    }
    settled = language_for(preferred_languages());
  });
  return settled;
}

std::string_view code(Lang lang) { return lang == Lang::Sv ? "sv" : "en"; }

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00E5 becomes C3 A5: 0xC0 | 3, then 0x80 | 0x25.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string cut_code_points(std::string_view text, std::size_t max) {
  // `count` is the number of code points begun before byte `i`. For "åb" and max 1 the loop stops
  // at "b", so `i` is 2 and both bytes of "å" stay.
  std::size_t count = 0, i = 0;
  for (; i < text.size(); ++i) {
    // Each code point starts at a byte that is not a continuation byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == max) break;
  }
  return std::string(text.substr(0, i));
}

}  // namespace pixmora::language

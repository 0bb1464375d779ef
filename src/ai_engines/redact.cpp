/*
 * Prepares engine text for display by replacing words that look like credentials and bounding the
 * length. clip trims the text, walks it character by character, and passes each run between white
 * space through scrub. The cut to kClipChars comes last, so every word is judged whole before it
 * can be shortened.
 */
#include "ai_engines/redact.hpp"

#include "diagnostics/text.hpp"
#include "imaging/file_write.hpp"

namespace pixmora::ai_engines {

static bool token_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// True for an empty view as well; both callers check the length first.
static bool token_run(std::string_view s) {
  for (char c : s)
    if (!token_char(c)) return false;
  return true;
}

static bool looks_like_jwt(std::string_view word) {
  std::string_view parts[3];
  std::size_t n = 0;
  for (std::size_t at = 0;;) {
    auto dot = word.find('.', at);
    // A fourth part rules the word out, so "a.b.c.d" stops here before the array could overflow.
    if (n == 3) return false;
    parts[n++] = word.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  if (n != 3 || !parts[0].starts_with("eyJ")) return false;
  for (auto p : parts)
    if (p.size() < 8 || !token_run(p)) return false;
  return true;
}

std::string scrub(std::string_view word) {
  // The lower-case copy serves the prefix comparison only; a word that passes is returned with its
  // own case.
  std::string lower(word);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (auto prefix : {kKestroLiveKeyPrefix, kKestroTestKeyPrefix, kVendorSecretKeyPrefix, kBearerPrefix})
    if (lower.starts_with(prefix)) return std::string(kRedacted);
  if (looks_like_jwt(word)) return std::string(kRedacted);
  // A 40-digit hexadecimal hash is replaced too, while a long path is not, since "/" is no token
  // character.
  if (word.size() >= 40 && token_run(word)) return std::string(kRedacted);
  return std::string(word);
}

std::string clip(std::string_view text) {
  text = diagnostics::trim(text);
  std::string out;
  out.reserve(text.size());
  std::size_t word_start = 0;
  auto flush = [&](std::size_t end) {
    // Skips the empty word between two neighbouring white-space characters.
    if (end > word_start) out += scrub(text.substr(word_start, end - word_start));
  };
  for (std::size_t i = 0; i < text.size();) {
    auto [cp, len] = imaging::next_char(text, i);
    if (diagnostics::is_white_space(cp)) {
      flush(i);
      out.append(text.substr(i, len));
      word_start = i + len;
    }
    i += len;
  }
  flush(text.size());
  return std::string(diagnostics::prefix_code_points(out, kClipChars));
}

}  // namespace pixmora::ai_engines
